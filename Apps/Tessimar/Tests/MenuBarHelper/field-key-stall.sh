#!/usr/bin/env bash
# field-key-stall.sh <OrvoKeyboardHelperFieldKeyChild> <scratch folder> locked|unlocked
#
# The helper's store preparation and its first dictation's record against a keyring of its own, on a
# private session bus, with a key and the store as the main program leaves them and the keyring's
# collection then locked or left unlocked. The
# child holds the key's lock from another process during both phases and prints what came of them.
set -euo pipefail

child=$1
scratch=$2
keyring=$3
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export ORVO_CHILD_IDENTITY=fieldkey
# With no display the keyring's unlock prompt fails at once instead of waiting for a person; the child
# itself needs none.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

dbus-run-session -- bash -s "$child" "$keyring" <<'INNER'
set -euo pipefail
child=$1
keyring=$2
printf %s "scenario-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  busctl --user status org.freedesktop.secrets >/dev/null 2>&1 && break
  sleep 0.1
done
busctl --user status org.freedesktop.secrets >/dev/null 2>&1 || { echo "keyring-did-not-start"; exit 1; }

[[ $("$child" install) == installed ]] || { echo "not-installed"; exit 1; }
if [[ $keyring == locked ]]; then
  busctl --user call org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service \
    Lock ao 1 /org/freedesktop/secrets/collection/login >/dev/null
fi
"$child" dictate
INNER

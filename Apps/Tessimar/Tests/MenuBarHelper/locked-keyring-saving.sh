#!/usr/bin/env bash
# locked-keyring-saving.sh <OrvoKeyboardHelperSavingChild> <scratch folder>
#
# History saving against a keyring of its own, on a private session bus: with the keyring unlocked a
# dictation is saved, encrypted, and the main program is told; once the keyring's collection is locked the
# next save gives up before the store, sends no outcome event and tells nobody, and the first record is
# all the store holds. Prints the outcome of each step; exits non-zero on the first surprise.
set -euo pipefail

child=$1
scratch=$2
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$scratch/store"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export ORVO_CHILD_IDENTITY=lockedsaving
# With no display the keyring's unlock prompt fails at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- bash -s "$child" "$scratch/store" <<'INNER'
set -euo pipefail
child=$1
store=$2
printf %s "scenario-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  busctl --user status org.freedesktop.secrets >/dev/null 2>&1 && break
  sleep 0.1
done
busctl --user status org.freedesktop.secrets >/dev/null 2>&1 || { echo "keyring-did-not-start"; exit 1; }

outcome=$("$child" "$store")
[[ $outcome == "saved=1 rows=1 events=1 posted=1 encrypt-failed=0" ]] || { echo "unlocked: $outcome"; exit 1; }
echo "unlocked-saved"

busctl --user call org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service \
  Lock ao 1 /org/freedesktop/secrets/collection/login >/dev/null
outcome=$("$child" "$store")
[[ $outcome == "saved=0 rows=1 events=0 posted=0 encrypt-failed=1" ]] || { echo "locked: $outcome"; exit 1; }
echo "locked-saved-nothing"
INNER

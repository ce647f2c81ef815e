#!/usr/bin/env bash
# locked-keyring-scenario.sh <StoreTestChild> <scratch folder>
#
# Field encryption against a keyring of its own, on a private session bus: a key is made, the keyring's
# collection is locked, and encrypting and decrypting must then fail without making a new key; once the
# keyring is unlocked again the first value still decrypts with the original key. A process that cannot
# reach any keyring must fail the same way. The history migration over sealed legacy blobs waits for the
# locked keyring (its schema version stays) and finishes once it is unlocked. Prints the outcome of each
# step; exits non-zero on the first surprise.
set -euo pipefail

child=$1
scratch=$2
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export ORVO_CHILD_IDENTITY=lockedkeyring
# With no display the keyring's unlock prompt fails at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY

if DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-such-bus" "$child" encrypt unreachable >/dev/null 2>&1; then
  echo "encrypted-without-keyring"; exit 1
fi
echo "no-keyring-refused"

dbus-run-session -- bash -s "$child" "$scratch/store/OrvoKeyboard.sqlite" <<'INNER'
set -euo pipefail
child=$1
store=$2
keyring_pid=
start_keyring() {
  printf %s "scenario-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring_pid=$!
  for _ in $(seq 100); do
    busctl --user status org.freedesktop.secrets >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "keyring-did-not-start"; exit 1
}
stop_keyring() { kill "$keyring_pid"; wait "$keyring_pid" 2>/dev/null || true; }

start_keyring
stored=$("$child" encrypt "kept secret")
[[ $stored == enc1:* ]] || { echo "unexpected-form"; exit 1; }
echo "key-made"
mkdir -p "$(dirname "$store")"
"$child" seed-history "$store"

busctl --user call org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service \
  Lock ao 1 /org/freedesktop/secrets/collection/login >/dev/null
if "$child" encrypt "while locked" >/dev/null 2>&1; then echo "encrypted-while-locked"; exit 1; fi
echo "locked-encrypt-refused"
if "$child" decrypt "$stored" >/dev/null 2>&1; then echo "decrypted-while-locked"; exit 1; fi
echo "locked-decrypt-refused"
[[ $("$child" minimize "$store") == "2 kept" ]] || { echo "migrated-past-a-locked-keyring"; exit 1; }
echo "locked-migration-deferred"

stop_keyring
start_keyring
[[ $("$child" decrypt "$stored") == "kept secret" ]] || { echo "key-was-replaced"; exit 1; }
echo "original-key-kept"
[[ $("$child" minimize "$store") == "7 cleared" ]] || { echo "migration-did-not-finish"; exit 1; }
echo "migration-finished-after-unlock"
stop_keyring
INNER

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

own_keyring="$(dirname "${BASH_SOURCE[0]}")/../own-keyring.sh"
source "$own_keyring"
child=$1
scratch=$2
scratch_home "$scratch"
export ORVO_CHILD_IDENTITY=lockedkeyring

if DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-such-bus" "$child" encrypt unreachable >/dev/null 2>&1; then
  echo "encrypted-without-keyring"; exit 1
fi
echo "no-keyring-refused"

dbus-run-session -- bash -s "$own_keyring" "$child" "$scratch/store/OrvoKeyboard.sqlite" <<'INNER'
set -euo pipefail
source "$1"
child=$2
store=$3

start_keyring
stored=$("$child" encrypt "kept secret")
[[ $stored == enc1:* ]] || { echo "unexpected-form"; exit 1; }
echo "key-made"
mkdir -p "$(dirname "$store")"
"$child" seed-history "$store"

lock_keyring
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

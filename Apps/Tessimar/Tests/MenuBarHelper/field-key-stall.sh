#!/usr/bin/env bash
# field-key-stall.sh <OrvoKeyboardHelperFieldKeyChild> <scratch folder> locked|unlocked
#
# The helper's store preparation and its first dictation's record against a keyring of its own, on a
# private session bus, with a key and the store as the main program leaves them and the keyring's
# collection then locked or left unlocked. The
# child holds the key's lock from another process during both phases and prints what came of them.
set -euo pipefail

own_keyring="$(dirname "${BASH_SOURCE[0]}")/../own-keyring.sh"
source "$own_keyring"
child=$1
scratch=$2
keyring=$3
scratch_home "$scratch"
export ORVO_CHILD_IDENTITY=fieldkey
# The child itself needs no display.
export QT_QPA_PLATFORM=offscreen

dbus-run-session -- bash -s "$own_keyring" "$child" "$keyring" <<'INNER'
set -euo pipefail
source "$1"
child=$2
keyring=$3
start_keyring

[[ $("$child" install) == installed ]] || { echo "not-installed"; exit 1; }
if [[ $keyring == locked ]]; then
  lock_keyring
fi
"$child" dictate
INNER

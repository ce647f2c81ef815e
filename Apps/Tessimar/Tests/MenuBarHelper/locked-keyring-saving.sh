#!/usr/bin/env bash
# locked-keyring-saving.sh <OrvoKeyboardHelperSavingChild> <scratch folder>
#
# History saving against a keyring of its own, on a private session bus: with the keyring unlocked a
# dictation is saved, encrypted, and the main program is told; once the keyring's collection is locked the
# next save gives up before the store, sends no outcome event and tells nobody, and the first record is
# all the store holds. The recording of the dictation that could not be kept goes with it; the first
# record's stays. Prints the outcome of each step; exits non-zero on the first surprise.
set -euo pipefail

own_keyring="$(dirname "${BASH_SOURCE[0]}")/../own-keyring.sh"
source "$own_keyring"
child=$1
scratch=$2
scratch_home "$scratch"
mkdir -p "$scratch/store"
export ORVO_CHILD_IDENTITY=lockedsaving

dbus-run-session -- bash -s "$own_keyring" "$child" "$scratch/store" <<'INNER'
set -euo pipefail
source "$1"
child=$2
store=$3
start_keyring

outcome=$("$child" "$store")
[[ $outcome == "saved=1 rows=1 events=1 posted=1 encrypt-failed=0 recordings=1" ]] || { echo "unlocked: $outcome"; exit 1; }
echo "unlocked-saved"

lock_keyring
outcome=$("$child" "$store")
[[ $outcome == "saved=0 rows=1 events=0 posted=0 encrypt-failed=1 recordings=1" ]] || { echo "locked: $outcome"; exit 1; }
echo "locked-saved-nothing"
INNER

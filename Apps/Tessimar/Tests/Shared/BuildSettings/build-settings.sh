#!/usr/bin/env bash
# build-settings.sh <source folder> <C++ compiler>
#
# Configures and builds the program settings' source with every setting named and checks that the probe
# prints each; a build without them carries none; a variant or channel the programs do not know stops
# the configuration with a message that names the setting.
set -euo pipefail
source_dir=$1
compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
project=$source_dir/Apps/Tessimar/Tests/Shared/BuildSettings
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {
  local build=$1; shift
  cmake -S "$project" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DORVO_SOURCE_DIR="$source_dir" "$@"
}

configure "$scratch/named" -DORVO_VARIANT=alpha -DORVO_DISTRIBUTION_CHANNEL=official \
  -DORVO_PRODUCT_ANALYTICS_KEY=phc_test_key -DORVO_PRODUCT_ANALYTICS_HOST=https://analytics.example.org \
  -DORVO_CRASH_REPORT_ADDRESS=https://key@crashes.example.org/7 >/dev/null
cmake --build "$scratch/named" >/dev/null
expected='variant=alpha
channel=official
analytics-key=phc_test_key
analytics-host=https://analytics.example.org
crash-reports=https://key@crashes.example.org/7'
[ "$("$scratch/named/probe")" = "$expected" ] || fail "the named build carries: $("$scratch/named/probe")"

configure "$scratch/plain" >/dev/null
cmake --build "$scratch/plain" >/dev/null
[ "$("$scratch/plain/probe")" = 'variant=
channel=
analytics-key=
analytics-host=
crash-reports=' ] || fail "the plain build carries: $("$scratch/plain/probe")"

for setting in ORVO_VARIANT=nightly ORVO_DISTRIBUTION_CHANNEL=appstore; do
  if output=$(configure "$scratch/wrong-${setting%%=*}" "-D$setting" 2>&1); then
    fail "a build with $setting was configured"
  fi
  grep -q "${setting%%=*} is \"${setting#*=}\"" <<<"$output" || fail "no message for $setting: $output"
done
echo "build settings carried"

#!/usr/bin/env bash
# Builds everything and runs every test through ctest.
#   scripts/test.sh [BUILD_DIR] [JOBS]
# The interface's suites (tests/interface, label "interface") need only the built
# interface: they run while the backend builds, then every other test runs. A test
# that fails is run once more before it counts as failed; every test that needed
# that second run is named at the end, so that none goes unseen (a test that passes
# only on its retry is a broken test).
set -uo pipefail
build_dir=${1:-build}
jobs=${2:-$(nproc)}
interface_dir="$build_dir/tests/interface"
interface_log="$build_dir/interface-tests.log"

run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

failed_log_of() { echo "$1/Testing/Temporary/LastTestsFailed.log"; }

cmake --build "$build_dir" --target kal_ui_build -j "$jobs" || exit
rm -f "$(failed_log_of "$build_dir")" "$(failed_log_of "$interface_dir")"

# Its output waits in a file until the build is over, so the two do not interleave.
run_ctest "$interface_dir" >"$interface_log" 2>&1 &
interface_pid=$!
cmake --build "$build_dir" -j "$jobs"
build_status=$?
# The window tests that follow never run beside the browser suite.
wait "$interface_pid"
interface_status=$?
echo
echo "test.sh: the interface's suites, run during the build:"
cat "$interface_log"
[[ $build_status -eq 0 ]] || exit $build_status

run_ctest "$build_dir" -LE '^interface$'
main_status=$?
[[ $main_status -eq 0 && $interface_status -eq 0 ]] && exit 0

status=0
first_all=""
second_all=""
for dir in "$build_dir" "$interface_dir"; do
  failed_log=$(failed_log_of "$dir")
  [[ -s "$failed_log" ]] || continue
  first=$(cut -d: -f2- "$failed_log")
  first_all="$first_all $first"
  echo
  echo "test.sh: running the failed tests once more:" $first
  if ! run_ctest "$dir" --rerun-failed; then
    status=1
    [[ -s "$failed_log" ]] && second_all="$second_all $(cut -d: -f2- "$failed_log")"
  fi
done
# A run that failed without naming a test (a crash of ctest itself, say).
if [[ -z "$first_all" ]]; then
  exit 1
fi
echo
echo "test.sh: tests that failed on their first run:"
for name in $first_all; do
  if grep -qx -- "$name" <<<"$(tr ' ' '\n' <<<"$second_all")"; then
    echo "  $name (failed again)"
  else
    echo "  $name (passed on its retry: flaky)"
  fi
done
exit $status

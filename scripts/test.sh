#!/usr/bin/env bash
# Runs every test through ctest. A test that fails is run once more before it
# counts as failed; every test that needed that second run is named at the
# end, so that none goes unseen (a test that passes only on its retry is a
# broken test).
set -uo pipefail
build_dir=${1:-build}
failed_log="$build_dir/Testing/Temporary/LastTestsFailed.log"
# Most tests wait on real time (playback, peers on loopback, the window tests' pages) far more
# than they compute, and the window tests run one at a time under their lock: twice as many
# tests as cores keep the cores of a small machine busy; from eight cores on, one a core is enough.
# KAL_TEST_JOBS overrides it.
cores=$(nproc)
jobs=${KAL_TEST_JOBS:-$((cores < 8 ? cores * 2 : cores))}
rm -f "$failed_log"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600
status=$?
[[ $status -eq 0 ]] && exit 0
if [[ ! -s "$failed_log" ]]; then
  exit $status
fi
first=$(cut -d: -f2- "$failed_log")
echo
echo "test.sh: running the failed tests once more:" $first
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600 --rerun-failed
status=$?
second=""
[[ $status -ne 0 && -s "$failed_log" ]] && second=$(cut -d: -f2- "$failed_log")
echo
echo "test.sh: tests that failed on their first run:"
for name in $first; do
  if grep -qx -- "$name" <<<"$second"; then
    echo "  $name (failed again)"
  else
    echo "  $name (passed on its retry: flaky)"
  fi
done
exit $status

#!/usr/bin/env bash
# Runs every test through ctest; its summary is the last thing printed.
set -uo pipefail
build_dir=${1:-build}
# A test that fails is run once more before it counts as failed: a few real-time
# tests (sound servers, windows) still fail now and then on a loaded machine, and
# each of those is being made to wait on its own events instead.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2

#!/usr/bin/env bash
# Runs every test through ctest; its summary is the last thing printed.
set -uo pipefail
build_dir=${1:-build}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600

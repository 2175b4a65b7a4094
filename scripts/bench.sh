#!/usr/bin/env bash
# Runs the benchmarks under bench/; the peers they need come from
# scripts/bench-deps.sh (make bench runs it first).
set -euo pipefail
build_dir=${1:-build}
shopt -s nullglob
for b in "$build_dir"/bench/*_bench; do "$b"; done
# Scripts that time whole operations beside a peer.
for s in "$(dirname "$0")"/../bench/*_bench.sh; do bash "$s" "$build_dir"; done

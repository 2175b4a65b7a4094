#!/usr/bin/env bash
# Runs the benchmarks under bench/; the peers they need come from
# scripts/bench-deps.sh (make bench runs it first).
set -euo pipefail
build_dir=${1:-build}
shopt -s nullglob
# The page tour (ui_tour_bench) runs 3 minutes here, as its own default of 30 would make the run
# half an hour longer: KAL_TOUR_MINUTES=30 asks for the full one.
for b in "$build_dir"/bench/*_bench; do
  if [ "$(basename "$b")" = ui_tour_bench ]; then KAL_TOUR_MINUTES=${KAL_TOUR_MINUTES:-3} "$b"; else "$b"; fi
done
# Scripts that time whole operations beside a peer.
for s in "$(dirname "$0")"/../bench/*_bench.sh; do bash "$s" "$build_dir"; done

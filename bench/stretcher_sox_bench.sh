#!/usr/bin/env bash
# Our stretcher offline beside `sox … tempo v` on the same 60 s stereo file
# at 44.1 kHz, at five speeds; prints both times and the ratio (target: at
# most 2× sox).
#   stretcher_sox_bench.sh [BUILD_DIR]
set -euo pipefail
build_dir=${1:-build}
tool="$build_dir/bench/stretch_offline"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

raw=(-t raw -e floating-point -b 32 -r 44100 -c 2)
/usr/bin/sox -n "${raw[@]}" "$work/in.f32" synth 60 sine 440 pinknoise vol 0.5

seconds() { date +%s.%N; }
echo "stretcher beside sox tempo, 60 s stereo 44.1 kHz"
printf '%-6s %10s %10s %8s\n' speed ours_s sox_s ratio
for v in 0.5 0.75 1.5 2 3; do
  t0=$(seconds)
  "$tool" "$v" 44100 2 "$work/in.f32" "$work/ours.f32"
  t1=$(seconds)
  /usr/bin/sox "${raw[@]}" "$work/in.f32" "${raw[@]}" "$work/sox.f32" tempo "$v"
  t2=$(seconds)
  awk -v v="$v" -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
    ours = b - a; sox = c - b; ratio = ours / sox
    printf "%-6s %10.3f %10.3f %7.2fx%s\n", v, ours, sox, ratio, (ratio <= 2 ? "" : "  (over 2x)")
  }'
done

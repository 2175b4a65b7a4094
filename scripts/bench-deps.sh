#!/usr/bin/env bash
# Installs the Debian packages only the benchmarks need: the peers they run
# beside our figures. Idempotent: asks dpkg first and only calls apt-get for
# what is missing.
set -euo pipefail

PACKAGES=(
  # the library import's peer and its client
  mpd mpc
  # the DLNA server's peer and the HTTP load client
  minidlna wrk
  # the page tour's allocator trim (KAL_TOUR_TRIM=1)
  gdb
  # the download benchmark's second peer
  wget
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "bench-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

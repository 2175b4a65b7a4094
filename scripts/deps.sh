#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and their services need.
# Idempotent: asks dpkg first and only calls apt-get for what is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git
  # core libraries
  libfmt-dev nlohmann-json3-dev libhowardhinnant-date-dev
  libsqlite3-dev sqlite3 libboost1.81-dev libboost-url1.81-dev libtbb-dev libicu-dev libpcre2-dev
  libssl-dev libcurl4-openssl-dev zlib1g-dev libbrotli-dev brotli
  # media
  libavformat-dev libavcodec-dev libavutil-dev libopus-dev libtag1-dev
  libsoxr-dev libasound2-dev libpulse-dev libvips-dev ffmpeg sox
  # FLAC files tagged and checked by the tag writer tests
  flac
  # images made and checked by the tests, the thumbnail peer of the benchmark
  imagemagick libvips-tools
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri webkit2gtk-driver
  # browser tests of the web UI (playwright-core drives it)
  chromium chromium-headless-shell
  # tests and their services
  libgtest-dev libgmock-dev libbenchmark-dev icu-devtools xvfb xauth openbox dbus libxtst-dev
  pulseaudio pulseaudio-utils procps pipewire pipewire-bin pipewire-pulse wireplumber
  # gdbus, which calls our bus objects in the tests
  libglib2.0-bin
  # the tray icon's library (opened at run time) and the real status-notifier watcher of its tests
  libayatana-appindicator3-1 haskell-status-notifier-item-utils
  # the ALSA pulse PCM that paces the DoP capture PCM
  libasound2-plugins
  # clients of the media controls and the cover server
  playerctl curl
  # certificates made by the HTTP client tests, and their web peers (daemons never enabled)
  openssl nginx tinyproxy
  python3 python3-mutagen clang-19 libclang-rt-19-dev
  # a real Subsonic server for the media-server client tests (its daemon never enabled)
  supysonic python3-waitress
  # writers and a reader of M3U playlists, for the import and export tests
  mpd mpc python3-m3u8
  # the DLNA server's tests: a real renderer, network namespaces, the XML checker
  gmediarender gstreamer1.0-plugins-good iproute2 libxml2-utils
  # a real UPnP media server for the DLNA client tests (its daemon never enabled)
  minidlna
  # the SOAP reader of the DLNA server
  libexpat1-dev
  # an independent DIDL-Lite parser for the DLNA server tests
  python3-gi gir1.2-gupnp-av-1.0
  # SSDP discovery and a GUPnP control point for the DLNA server tests
  gupnp-tools gir1.2-gupnp-1.6
  # feed readers the RSS parser's date test and benchmark compare with
  python3-feedparser python3-podcastparser
  # a real AirPlay 1 receiver on a private bus, and packet loss between namespaces (daemons never started)
  shairport-sync avahi-daemon avahi-utils nftables
  # the credential store (libsecret) and, for its tests, a Secret Service and its command-line client
  libsecret-1-dev gnome-keyring libsecret-tools
  # a real ICY radio server for the live stream tests (its daemon never enabled)
  icecast2
  # an independent signer of the updater's release files
  minisign
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Node: the machine's own when present, Debian's otherwise.
if ! command -v node >/dev/null 2>&1; then
  for p in nodejs npm; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  done
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# No daemon of an installed package is started: a refusing policy-rc.d
# stands during the install when the machine has none.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=1
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if [[ -n $own_policy ]]; then $SUDO rm -f "$policy"; fi

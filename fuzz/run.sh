#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS.
#   fuzz/run.sh BUILD_DIR [SECONDS]   (KAL_FUZZ_SECONDS overrides it)
# Crashes are kept as BUILD_DIR/artifacts/<target>-crash-*; the corpora grow
# in BUILD_DIR/corpus/<target> from one run to the next.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build dir}
seconds=${2:-20}
# On a machine of few cores the suite's other tests wait on this one: each
# target then runs a quarter of the time (its corpus is still replayed whole).
if [[ -z "${KAL_FUZZ_SECONDS:-}" && $(nproc) -lt 8 ]]; then
  seconds=$(((seconds + 3) / 4))
fi
seconds=${KAL_FUZZ_SECONDS:-$seconds}

cxx=""
for c in clang++-19 clang++; do
  if command -v "$c" >/dev/null && echo '#include <expected>
std::expected<int,int> e = 1; int main() {}' | "$c" -std=c++23 -x c++ - -fsyntax-only 2>/dev/null; then
    cxx=$(command -v "$c"); break
  fi
done
[[ -n "$cxx" ]] || { echo "fuzz: no clang with std::expected (install clang-19, libclang-rt-19-dev)" >&2; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; exit 1; }
# A quarter of the cores (one on two): as a test it shares the machine with the others.
jobs=${KAL_FUZZ_JOBS:-$((($(nproc) + 3) / 4))}
cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { cat "$build.build.log" >&2; exit 1; }

"$build/make_seeds" "$build/corpus/id3v2_fuzz" "$build/corpus/dsd_fuzz" "$build/corpus/dsd_reader_fuzz" \
  "$build/corpus/tag_writer_fuzz"
mkdir -p "$build/corpus/http_request_fuzz"
printf 'GET /cover/a%%20b.jpg?x HTTP/1.1\r\nHost: 127.0.0.1:80\r\nRange: bytes=0-9\r\n\r\n' \
  >"$build/corpus/http_request_fuzz/get"
printf 'POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n' \
  >"$build/corpus/http_request_fuzz/chunked"
# Range, If-Range, If-Match, If-None-Match, If-Modified-Since, If-Unmodified-Since, Host: one a line,
# from the file answer's test table.
mkdir -p "$build/corpus/http_conditions_fuzz"
n=0
for seed in 'bytes=0-499' 'bytes=-200' 'bytes=900-5000' 'bytes=1000-' 'bytes=01-5' 'bytes= 0-5' 'bytes=0-1, 5-6' \
    'items=0-5' 'bytes=0-9\n"3e8.0-3e8"' 'bytes=0-9\nFri, 01 Mar 2024 12:00:00 GMT' \
    'bytes=0-9\n\n\n"3e8.0-3e8"' '\n\n"a", W/"b"' '\n\n\n*\nSunday, 06-Nov-94 08:49:37 GMT' \
    '\n\n\n\n\nSun Nov  6 08:49:37 1994\n[::1]:8200' '\n\n\n\n\n\nlocalhost:80' '\n\n\n\n\n\n127.0.0.1:65536'; do
  n=$((n + 1))
  printf "$seed" >"$build/corpus/http_conditions_fuzz/table-$n"
done
mkdir -p "$build/corpus/smart_rules_fuzz"
printf '%s' '{"match":"all","rules":[{"field":"genre","op":"contains","value":"rock"},{"field":"play_count","op":"gte","value":3}],"limit":{"count":25,"sort":"title","desc":false}}' \
  >"$build/corpus/smart_rules_fuzz/flat"
printf '%s' '{"match":"any","rules":[{"match":"all","rules":[{"field":"tag:mood","op":"is","value":"calm"},{"field":"tag:custom:Humeur","op":"starts_with","value":"j_%"}]},{"field":"year","op":"between","value":[2001,1990]}],"limit":{"count":10,"sort":"tag:custom:Humeur","desc":true}}' \
  >"$build/corpus/smart_rules_fuzz/nested"
printf '%s' '{"match":"all","rules":[{"field":"artist","op":"in_top_played","value":"5"},{"field":"last_played_at","op":"in_last","value":30},{"field":"created_at","op":"before","value":"2024-01-01"},{"field":"favorite","op":"is_true"}],"limit":{"sort":"random"}}' \
  >"$build/corpus/smart_rules_fuzz/top"
printf '%s' '{"match":"any","rules":[{"field":"rating","op":"lt","value":" 2,5 "},{"field":"title","op":"is_empty","value":null},{"match":"any","rules":[{"match":"all","rules":[{"field":"tag:genre","op":"not_in_last","value":7}]}]}],"limit":null}' \
  >"$build/corpus/smart_rules_fuzz/mixed"
mkdir -p "$build/corpus/dlna_soap_fuzz"
printf '%s' '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1"><ObjectID>0/lib/1/folders/L211c2ljL0pheno</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>+5</StartingIndex><RequestedCount>4294967296</RequestedCount><SortCriteria/></u:Browse></s:Body></s:Envelope>' \
  >"$build/corpus/dlna_soap_fuzz/browse"
printf '%s' '<!DOCTYPE s [<!ENTITY a "aa">]><s:Envelope xmlns:s="x"><s:Body><u:Browse xmlns:u="y"><u:ObjectID a="1">0/lib/-3/albums/B&amp;C</u:ObjectID></u:Browse></s:Body></s:Envelope>' \
  >"$build/corpus/dlna_soap_fuzz/doctype"
printf '%s' '0/lib/7/artists/a/tracks/b' >"$build/corpus/dlna_soap_fuzz/id"
# The SSDP datagram cases of the responder's test table.
mkdir -p "$build/corpus/ssdp_answer_fuzz"
n=0
for seed in 'M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "ssdp:discover"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n' \
    'M-SEARCH * HTTP/1.1\r\nst: UPNP:ROOTDEVICE\r\n\r\n' \
    'M-SEARCH * HTTP/1.1\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n' \
    'M-SEARCH * HTTP/1.1\r\nST: uuid:0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e\r\n\r\n' \
    'M-SEARCH * HTTP/1.1\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n' \
    'M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nST: ssdp:all\r\n\r\n' 'M-SEARCH * HTTP/1.1\r\nST:\r\n\r\n' \
    'm-search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n' 'M-SEARCH * HTTP/1.1\r\nX: \xff\r\nST: ssdp:all\r\n\r\n' 'M-SEARC'; do
  n=$((n + 1))
  printf "$seed" >"$build/corpus/ssdp_answer_fuzz/table-$n"
done
# A MIME type, a Sink text, two URIs (the renderer session's rules).
mkdir -p "$build/corpus/renderer_rules_fuzz"
n=0
for seed in 'audio/flac\nhttp-get:*:audio/x-flac:*, http-get:*:audio/mpeg:*\nhttp://10.0.0.2:8201/stream/0a1b.flac\nhttp://10.0.0.9:1400/stream/0a1b.mp3' \
    ' Audio/X-WAV \nhttp-get:*:audio/wav,audio/flac,x\nhttps://radio.test/live.m3u8?t=1\nSonos, Inc.' \
    'mp3\nhttp-get:*:*:*\nhttp://radio.test/live\nSONOS' 'aac+\n\nradio.test/a.b/c\n'; do
  n=$((n + 1))
  printf "$seed" >"$build/corpus/renderer_rules_fuzz/table-$n"
done
# Content types, Subsonic error bodies, and Content-Range values after the 24 bytes of the
# first, last and total asked (786432, 999999, 1000000, little-endian).
mkdir -p "$build/corpus/icy_fuzz"
printf '\x10\x00\x02\x05\x09abcdefghijklmnop\x02StreamTitle='"'"'A - B'"'"';\x00\x00\x00\x00\x00\x00\x00\x00qrst' \
  >"$build/corpus/icy_fuzz/seed-1"
# The radio directory: a server list and a station list with a merged station.
mkdir -p "$build/corpus/radio_directory_fuzz"
printf '%s' '[{"name":"b.example"},{"name":"a.example:443"},{"name":"bad/x"},{"name":5},7]' \
  >"$build/corpus/radio_directory_fuzz/servers"
printf '%s' '[{"stationuuid":"u","name":"Radio X","url":"http://x/1","url_resolved":" ","codec":"MP3","bitrate":128,"countrycode":"FR","tags":"Pop, ROCK;128k","hls":0},{"name":"radio x ","url_resolved":"https://x/2","codec":"AAC+","bitrate":64,"countrycode":"FR"},{"name":"RADIO X","url":"http://x/3.m3u8","codec":"unknown","hls":1,"countrycode":"FR","favicon":"ftp://f"}]' \
  >"$build/corpus/radio_directory_fuzz/stations"
# Icons: a 16 × 16 32-bit bitmap entry and a PNG entry, as ImageMagick writes them.
mkdir -p "$build/corpus/ico_fuzz"
if command -v convert >/dev/null; then
  convert -size 20x20 xc:blue -define icon:auto-resize=16 "$build/corpus/ico_fuzz/bitmap.ico" 2>/dev/null || true
  convert -size 300x300 xc:red -define icon:auto-resize=256 "$build/corpus/ico_fuzz/png.ico" 2>/dev/null || true
fi
mkdir -p "$build/corpus/hls_playlist_fuzz" "$build/corpus/mpegts_fuzz"
printf 'http://a.example/live/x.m3u8\n#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS="mp4a.40.2"\nlo.m3u8\n#EXTINF:2,T\n../s.ts\n' \
  >"$build/corpus/hls_playlist_fuzz/seed-1"
printf '\x01\x47\x40\x00\x10\x00\x00\xb0\x0d\x00\x01\xc1\x00\x00\x00\x01\xf0\x00' >"$build/corpus/mpegts_fuzz/seed-1"
mkdir -p "$build/corpus/download_head_fuzz"
asked='\x00\x00\x0c\x00\x00\x00\x00\x00\x3f\x42\x0f\x00\x00\x00\x00\x00\x40\x42\x0f\x00\x00\x00\x00\x00'
n=0
for seed in 'Text/HTML; charset=utf-8' 'application/json' 'audio/mpeg' \
    '{"subsonic-response":{"status":"failed","error":{"code":40,"message":"Wrong username"}}}' \
    '{"subsonic-response":{"error":{"message":40}}}' \
    "${asked}bytes 786432-999999/1000000" "${asked}bytes 786432-999999/+1000000" "${asked}bytes 786432-999999/*" \
    "${asked}bytes 786433-1000000/1000000"; do
  n=$((n + 1))
  printf "$seed" >"$build/corpus/download_head_fuzz/table-$n"
done
# An SSDP answer, descriptions (gmediarender's own when installed, a Sonos player's), and SOAP
# answers: a fault, a volume, a sink list, a position, a Sonos group state.
mkdir -p "$build/corpus/renderer_answers_fuzz"
n=0
for seed in 'HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: http://10.0.0.5:49494/description.xml\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nUSN: uuid:x::urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n' \
    'HTTP/1.1 200 OK\nst: URN:SCHEMAS-UPNP-ORG:DEVICE:ZONEPLAYER:1\nLocation:  http://192.168.1.20:1400/xml/device_description.xml \n' \
    '<root><URLBase>http://192.168.1.20:1400/</URLBase><device><deviceType>urn:schemas-upnp-org:device:ZonePlayer:1</deviceType><manufacturer>Sonos, Inc.</manufacturer><roomName>Salon</roomName><serviceList><service><serviceType>urn:schemas-upnp-org:service:ZoneGroupTopology:1</serviceType><controlURL>/ZoneGroupTopology/Control</controlURL></service></serviceList><deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><UDN>uuid:RINCON_A_MR</UDN><iconList><icon><mimetype>image/png</mimetype><width>+48</width><url>icon.png</url></icon></iconList><serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/MediaRenderer/AVTransport/Control</controlURL></service><service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType><controlURL>http://192.168.1.20:1400/rc</controlURL></service></serviceList></device></deviceList></device></root>' \
    '<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>701</errorCode><errorDescription> Transition not available </errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>' \
    '<s:Envelope><s:Body><u:GetVolumeResponse><CurrentVolume>250</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>' \
    '<u:GetProtocolInfoResponse><Source></Source><Sink>http-get:*:audio/flac:*, ,http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM</Sink></u:GetProtocolInfoResponse>' \
    '<u:GetPositionInfoResponse><TrackURI>http://10.0.0.2:8201/stream/T.flac</TrackURI><TrackDuration>0:04:05</TrackDuration><RelTime> 0:03:25.500 </RelTime></u:GetPositionInfoResponse>' \
    '<u:GetZoneGroupStateResponse><ZoneGroupState>&lt;ZoneGroups&gt;&lt;ZoneGroup Coordinator="RINCON_B" ID="RINCON_B:1"&gt;&lt;ZoneGroupMember UUID="RINCON_A" Location="http://192.168.1.20:1400/xml/device_description.xml"/&gt;&lt;ZoneGroupMember UUID="RINCON_B" Location="http://192.168.1.21:1400/xml/device_description.xml"/&gt;&lt;/ZoneGroup&gt;&lt;/ZoneGroups&gt;</ZoneGroupState></u:GetZoneGroupStateResponse>' \
    '1:00:00.5'; do
  n=$((n + 1))
  printf "$seed" >"$build/corpus/renderer_answers_fuzz/table-$n"
done
if [[ -x /usr/bin/gmediarender ]]; then
  timeout 10 /usr/bin/gmediarender --dump-devicedesc >"$build/corpus/renderer_answers_fuzz/gmediarender" 2>/dev/null || true
fi
# Subsonic answers as supysonic 0.7.2 writes them (search3, getAlbum, ping, getMusicFolders, an error),
# and OpenSubsonic fields.
mkdir -p "$build/corpus/subsonic_json_fuzz"
cp "$here"/seeds/subsonic/*.json "$build/corpus/subsonic_json_fuzz/"
# Jellyfin answers after two status bytes (200): the stand-in's item and page, views, a login.
mkdir -p "$build/corpus/jellyfin_item_fuzz"
python3 "$here/../tests/support/fake_jellyfin.py" --dump-item >"$build/corpus/jellyfin_item.json"
{ printf '\xc8\x00'; cat "$build/corpus/jellyfin_item.json"; } >"$build/corpus/jellyfin_item_fuzz/item"
{ printf '\xc8\x00{"Items":['; cat "$build/corpus/jellyfin_item.json"; printf ',{"Id":"  "}],"TotalRecordCount":2,"StartIndex":0}'; } \
  >"$build/corpus/jellyfin_item_fuzz/page"
printf '\xc8\x00%s' '{"Items":[{"Name":"Musique","Id":"v1","CollectionType":"music"},{"Id":"v2","CollectionType":"movies"}]}' \
  >"$build/corpus/jellyfin_item_fuzz/views"
printf '\xc8\x00%s' '{"User":{"Name":"Lecteur","Id":"u1"},"AccessToken":"t","ServerId":"s"}' \
  >"$build/corpus/jellyfin_item_fuzz/login"
# A media server's description, a Browse answer with items and containers, DIDL-Lite as minidlna
# and our own server write it.
mkdir -p "$build/corpus/dlna_client_fuzz"
cp "$here"/seeds/dlna_client/* "$build/corpus/dlna_client_fuzz/"
# The podcast fixtures; chapters files with entries of every kind.
mkdir -p "$build/corpus/feed_parse_fuzz" "$build/corpus/chapters_json_fuzz"
cp "$here"/../tests/fixtures/podcast/*.xml "$build/corpus/feed_parse_fuzz/"
printf '%s' '{"version":"1.2.0","chapters":[{"startTime":0,"title":" Intro ","url":" https://a/x ","img":"i.png"},{"startTime":30.5,"title":null,"toc":true},{"startTime":40,"toc":false},{"startTime":-5},{"startTime":60,"url":"ftp://a"}]}' \
  >"$build/corpus/chapters_json_fuzz/entries"
printf '%s' '{"chapters":[{"startTime":1e308,"title":"big"},{"startTime":0.3},{"startTime":0}]}' \
  >"$build/corpus/chapters_json_fuzz/edges"
# OPML lists as the export writes them and as other players do; directory answers and a chart.
mkdir -p "$build/corpus/opml_scan_fuzz" "$build/corpus/directory_json_fuzz"
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><head><title>Kalvestra</title></head><body><outline type="rss" text="R &amp; B" title="R &amp; B" xmlUrl="https://a.example/f?x=1&amp;y=2" htmlUrl="" /><outline text="Folder"><outline xmlurl=" https://b.example/f "/><!-- <outline xmlUrl="https://c.example/f"/> --></outline></body></opml>' \
  >"$build/corpus/opml_scan_fuzz/export"
printf '%s' '{"resultCount":2,"results":[{"collectionId":1,"collectionName":" Show ","artistName":"A","feedUrl":"https://a.example/f","artworkUrl600":" ","artworkUrl100":"https://i/100","primaryGenreName":"Music","trackCount":12,"releaseDate":"2026-01-02T03:04:05Z"},{"collectionName":"Again","feedUrl":"https://a.example/f","trackCount":12.5}]}' \
  >"$build/corpus/directory_json_fuzz/search"
printf '%s' '{"feed":{"entry":[{"id":{"attributes":{"im:id":"1"}}},{"id":{"attributes":{"im:id":2}}},{"id":"x"}]}}' \
  >"$build/corpus/directory_json_fuzz/chart"
# The amplifier codecs: Denon lines, Onkyo frames, a command and a stored amplifier.
mkdir -p "$build/corpus/denon_feed_fuzz" "$build/corpus/onkyo_frames_fuzz" "$build/corpus/amp_command_fuzz"
printf 'PWON\r\nMV505\rMVMAX 98\rZ2CD\rSSFUNCD CD\rSSSODCD DEL\rNSE0Now Playing\rNSE1\x09Song\rMU' \
  >"$build/corpus/denon_feed_fuzz/lines"
printf 'ISCP\0\0\0\x10\0\0\0\x0a\x01\0\0\0!1PWR01\x1a\r\nISCP\0\0\0\x14\0\0\0\x0c\x01\0\0\0\0\0\0\0!1NJA12FFD8\r\n' \
  >"$build/corpus/onkyo_frames_fuzz/frames"
printf '%s' '{"type":"input","zone":"main","id":"CD"}' >"$build/corpus/amp_command_fuzz/command"
printf '%s' '{"id":"denon:1","name":"Salon","brand":"denon","model":"X","ip":"10.0.0.2","port":23}' \
  >"$build/corpus/amp_command_fuzz/amp"
mkdir -p "$build/corpus/scrobble_answers_fuzz"
printf '\x00{"error":9,"message":"Invalid session key"}' >"$build/corpus/scrobble_answers_fuzz/lastfm_error"
printf '\x00{"scrobbles":{"@attr":{"accepted":1,"ignored":0}}}' >"$build/corpus/scrobble_answers_fuzz/lastfm_ok"
printf '\x01{"code":200,"valid":true,"user_name":"ana"}' >"$build/corpus/scrobble_answers_fuzz/valid"
printf '\x02enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' >"$build/corpus/scrobble_answers_fuzz/sealed"
mkdir -p "$build/corpus/onkyo_discovery_fuzz" "$build/corpus/yamaha_answers_fuzz"
printf 'ISCP\0\0\0\x10\0\0\0\x27\x01\0\0\0!1ECNTX-NR7100/60128/DX/0009B0AABBCC\x19\r\n' \
  >"$build/corpus/onkyo_discovery_fuzz/answer"
printf '%s' '{"response_code":0,"system":{"input_list":[{"id":"server","play_info_type":"netusb"}]},"zone":[{"id":"main","input_list":["server"],"func_list":["tone_control"],"range_step":[{"id":"volume","max":161},{"id":"tone_control","step":0}]}],"input_list":[{"id":"server","text":"S"}],"power":"on","volume":20,"input":"server","tone_control":{"bass":2},"play_time":83,"total_time":296,"menu_name":"M","max_line":9,"list_info":[{"text":"a","attribute":2}]}' \
  >"$build/corpus/yamaha_answers_fuzz/answer"
mkdir -p "$build/corpus/server_lyrics_fuzz"
cp "$here"/seeds/lyrics/*.json "$build/corpus/server_lyrics_fuzz/"
# A release description and the minisign files it carries.
mkdir -p "$build/corpus/updater_release_fuzz"
printf '%s' '{"version":"0.4.4","notes":"n","pub_date":null,"url":"https://h/a","signature":"untrusted comment: s\nRUQzXLdx6uMD0qv7X+CToPwnnKzCnFlh6XS/otHyC52JmHmCeDC3XwDRMd25R++nN70qAHk2ZiVIg8mrYFXyrF7E4VmqnQAbygs=\ntrusted comment: version:0.4.4 x\nRuKIe8p8CiVRkUXly83c/K2ebo7hmsDx6RnymDfdjmalmXMgqg+J3BjRHggdPqZIjTsAyXjthkNTo4Gvv/wQDg==\n"}' \
  >"$build/corpus/updater_release_fuzz/release"
printf 'untrusted comment: minisign public key D203E3EA71B75C33\nRWQzXLdx6uMD0vVK5CudfqVHXzGNM4YkSbU9aGKSs8jGNMhvQ0ESAwas\n' \
  >"$build/corpus/updater_release_fuzz/key"
printf 'untrusted comment: signature from minisign secret key\nRUQzXLdx6uMD0qv7X+CToPwnnKzCnFlh6XS/otHyC52JmHmCeDC3XwDRMd25R++nN70qAHk2ZiVIg8mrYFXyrF7E4VmqnQAbygs=\ntrusted comment: version:0.4.4 x\nRuKIe8p8CiVRkUXly83c/K2ebo7hmsDx6RnymDfdjmalmXMgqg+J3BjRHggdPqZIjTsAyXjthkNTo4Gvv/wQDg==\n' \
  >"$build/corpus/updater_release_fuzz/signature"
mkdir -p "$build/corpus/airplay_wire_fuzz"
# an mDNS answer (PTR, SRV, TXT, A), an RTSP answer, a retransmit request
printf '\x00\x00\x00\x84\x00\x00\x00\x00\x04\x00\x00\x00\x00\x05_raop\x04_tcp\x05local\x00\x00\x0c\x00\x01\x00\x00\x00\x78\x00\x07\x04A@Ss\xc0\x0c\xc0\x28\x00\x21\x00\x01\x00\x00\x00\x78\x00\x0e\x00\x00\x00\x00\x1b\x58\x02ss\xc0\x17\xc0\x28\x00\x10\x00\x01\x00\x00\x00\x78\x00\x0d\x05et=0,\x06md=0,1\xc0\x3f\x00\x01\x00\x01\x00\x00\x00\x78\x00\x04\x0a\x4d\x00\x02' \
  >"$build/corpus/airplay_wire_fuzz/mdns"
printf '\x01RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 1;timeout=60\r\nContent-Length: 4\r\n\r\nbodyserver_port=6000;control_port=6001' \
  >"$build/corpus/airplay_wire_fuzz/rtsp"
printf '\x02\x80\xd5\x00\x01\xff\x90\x00\xc8' >"$build/corpus/airplay_wire_fuzz/resend"
mkdir -p "$build/artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/kal-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
export KAL_FUZZ_DIR="$work"
status=0
for target in id3v2_fuzz dsd_fuzz dsd_reader_fuzz http_request_fuzz http_conditions_fuzz smart_rules_fuzz tag_writer_fuzz dlna_soap_fuzz ssdp_answer_fuzz \
    download_head_fuzz renderer_answers_fuzz renderer_rules_fuzz subsonic_json_fuzz \
    jellyfin_item_fuzz dlna_client_fuzz feed_parse_fuzz chapters_json_fuzz opml_scan_fuzz directory_json_fuzz \
    denon_feed_fuzz onkyo_frames_fuzz \
    amp_command_fuzz scrobble_answers_fuzz onkyo_discovery_fuzz yamaha_answers_fuzz server_lyrics_fuzz icy_fuzz \
    updater_release_fuzz airplay_wire_fuzz radio_directory_fuzz ico_fuzz hls_playlist_fuzz mpegts_fuzz; do
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" \
      >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log" >&2
    status=1
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$build/$target.log" || true
  fi
done
exit $status

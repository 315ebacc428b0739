#!/usr/bin/env bash
# Peak memory of the shell during a prefetch of large assets: the real program
# (`korvath --invoke asset_prefetch_start`, which waits for the run) against the loopback stand-in
# origin, every entry a large body made by the origin as it sends it. Prints the peak resident
# set size of the shell process and the run's final progress.
# Usage: prefetch_memory.sh KORVATH_BINARY FAKE_ORIGIN_BINARY [ENTRIES] [MIB_EACH] [LANES]
set -eu
bin=$1
server=$2
entries=${3:-48}
mib=${4:-40}
lanes=${5:-24}

work=$(mktemp -d)
exec 3< <("$server" /dev/null)
server_pid=$!
trap 'kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
read -r origin <&3

bytes=$((mib * 1024 * 1024))
list=""
for ((i = 0; i < entries; i++)); do
  list+="${list:+,}[\"large/$bytes/asset$i.glb\", \"$(printf '%010x' $((i + 1)))\", $bytes]"
done
args="{\"entries\": [$list], \"lanes\": $lanes}"

start=$(date +%s.%N)
progress=$(XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config KORVATH_ASSET_ORIGIN=$origin \
  /usr/bin/time -f "%M" -o "$work/peak" "$bin" --invoke asset_prefetch_start "$args")
end=$(date +%s.%N)
peak_kib=$(tail -1 "$work/peak")
stored=$(find "$work/data" -type f -size "${bytes}c" | wc -l)
echo "prefetch of $entries x $mib MiB, $lanes lanes: peak RSS $((peak_kib / 1024)) MiB," \
  "$(echo "$end - $start" | bc) s, $stored blobs of the full size stored"
echo "final progress: $progress"

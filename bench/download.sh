#!/bin/sh
# The download run against its floor, in the same run: kestrel fetches and shows 2000 tiles
# (zoom 16, 40 x 50) from a local tile server; the floor is curl fetching the same 2000
# addresses in one process (one connection) followed by decoding each tile once with Qt's
# reader. Both start from an empty folder. The server counts the TCP connections of each.
# Goals: at most 2 connections for the whole run; at most 1.5 times the floor's wall time.
# Commands are timed interleaved in shuffled rounds by bench/interleave.py.
#   bench/download.sh [BUILD_DIR] [ROUNDS]
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
bench=$build/bench/download_bench
[ -x "$bench" ] || { echo "download.sh: $bench is missing; build with KESTREL_BUILD_BENCH=ON" >&2; exit 1; }
command -v curl >/dev/null || { echo "download.sh: curl is missing (apt-get install curl)" >&2; exit 1; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
"$bench" serve "$work/port" "$repo/data/samples/tile.bmp" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")/"
export QT_QPA_PLATFORM=offscreen

"$bench" list "$base" "$work/floor" > "$work/curl.cfg"
cat > "$work/kestrel.sh" <<EOS
rm -rf "$work/kestrel" && mkdir "$work/kestrel" && exec "$bench" run "$base" "$work/kestrel"
EOS
cat > "$work/floor.sh" <<EOS
rm -rf "$work/floor" && mkdir "$work/floor" &&
    curl --silent --fail --create-dirs --config "$work/curl.cfg" &&
    exec "$bench" decode "$work/floor"
EOS

stats() { curl --silent "${base}__stats"; }
stats >/dev/null
sh "$work/kestrel.sh"
kestrel_stats=$(stats)
sh "$work/floor.sh"
floor_stats=$(stats)
echo "kestrel: $kestrel_stats"
echo "floor:   $floor_stats"

echo "== 2000 tiles, $rounds rounds"
python3 "$here/interleave.py" --rounds "$rounds" --warmup 1 \
    floor="sh $work/floor.sh" kestrel="sh $work/kestrel.sh" | tee "$work/times.txt"

connections=$(echo "$kestrel_stats" | sed -n 's/.*connections=\([0-9]*\).*/\1/p')
ratio=$(tail -n 1 "$work/times.txt" | tr ' ' '\n' | sed -n 's/^kestrel=//p')
echo
awk -v c="$connections" -v r="$ratio" 'BEGIN {
    printf "connections: %d (goal at most 2: %s)\n", c, (c <= 2 ? "met" : "NOT met")
    printf "wall time:   %.2fx the floor (goal at most 1.5x: %s)\n", r, (r <= 1.5 ? "met" : "NOT met")
}'

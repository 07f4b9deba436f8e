#!/bin/sh
# The download run against its floor, in the same run: kestrel fetches and shows 2000 tiles
# (zoom 16, 40 x 50) from a local tile server; the floor is curl fetching the same 2000
# addresses in one process (one connection) followed by decoding each tile once with Qt's
# reader. Both start from an empty folder. The server counts the TCP connections of each.
# Goals: no more connections than the run's transfers in flight (4); at most 1.5 times the
# floor's wall time.
# Commands are timed interleaved in shuffled rounds by bench/interleave.py.
#
# Then two cases timed by the run itself (its own clock, without the program's start):
# - latency: a server that answers 50 ms after each request, 500 tiles; with 4 transfers in
#   flight within 1.15 times the floor of 500 x 50 ms / 4, with one within 1.1 times 500 x 50 ms;
#   no more connections than transfers.
# - a second run over a fresh store of 10000 tiles: no request at all, within 1.5 times the time
#   of listing the store's files with their sizes (a walk that stats each file, as ls -lR does:
#   the run must see each file's size); the walk by names alone is printed beside it.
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
slow=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    [ -n "$slow" ] && kill "$slow" 2>/dev/null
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
    printf "connections: %d (goal at most 4, the transfers in flight: %s)\n", c, (c <= 4 ? "met" : "NOT met")
    printf "wall time:   %.2fx the floor (goal at most 1.5x: %s)\n", r, (r <= 1.5 ? "met" : "NOT met")
}'

# The run's own time in ms from its line "Download beendet … in N ms, 0 messages".
run_ms() {
    "$bench" run "$@" | sed -n 's/.* in \([0-9]*\) ms.*/\1/p'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$bench" serve "$work/slowport" "$repo/data/samples/tile.bmp" 50 &
slow=$!
while [ ! -s "$work/slowport" ]; do sleep 0.05; done
slowbase="http://127.0.0.1:$(cat "$work/slowport")/"
slowstats() { curl --silent "${slowbase}__stats"; }

echo
echo "== latency: 50 ms before each answer, 500 tiles"
for case in "4 3 1.15" "1 1 1.10"; do
    set -- $case
    parallel=$1 n=$2 goal=$3
    slowstats >/dev/null
    : > "$work/lat.txt"
    i=0
    while [ $i -lt "$n" ]; do
        rm -rf "$work/lat" && mkdir "$work/lat"
        run_ms "$slowbase" "$work/lat" 500 "$parallel" >> "$work/lat.txt"
        i=$((i + 1))
    done
    ms=$(median < "$work/lat.txt")
    conns=$(slowstats | sed -n 's/.*connections=\([0-9]*\).*/\1/p')
    awk -v ms="$ms" -v p="$parallel" -v g="$goal" -v c="$conns" -v n="$n" 'BEGIN {
        floor = 500 * 50 / p
        printf "%d in flight: %d ms (median of %d), floor %d ms, %.3fx (goal at most %.2fx: %s); %d connections over %d runs (goal at most %d per run: %s)\n",
            p, ms, n, floor, ms / floor, g, (ms / floor <= g ? "met" : "NOT met"), c, n, p, (c <= p * n ? "met" : "NOT met")
    }'
done

echo
echo "== a second run over a fresh store of 10000 tiles"
rm -rf "$work/big" && mkdir "$work/big"
"$bench" run "$base" "$work/big" 10000 4 >/dev/null
stats >/dev/null
: > "$work/again.txt"
: > "$work/walk.txt"
: > "$work/names.txt"
walk_ms() { "$bench" walk "$@" | sed -n 's/.* in \([0-9]*\) ms.*/\1/p'; }
i=0
while [ $i -lt "$rounds" ]; do
    run_ms "$base" "$work/big" 10000 4 >> "$work/again.txt"
    walk_ms "$work/big/tile" sizes >> "$work/walk.txt"
    walk_ms "$work/big/tile" >> "$work/names.txt"
    i=$((i + 1))
done
requests=$(stats | sed -n 's/.*requests=\([0-9]*\).*/\1/p')
again=$(median < "$work/again.txt")
walk=$(median < "$work/walk.txt")
names=$(median < "$work/names.txt")
awk -v a="$again" -v w="$walk" -v m="$names" -v r="$requests" -v n="$rounds" 'BEGIN {
    printf "requests: %d over %d runs (goal 0: %s)\n", r, n, (r == 0 ? "met" : "NOT met")
    printf "second run: %d ms, listing the store with sizes: %d ms (medians of %d): %.2fx (goal at most 1.5x: %s)\n",
        a, w, n, (w > 0 ? a / w : 0), (a <= 1.5 * w ? "met" : "NOT met")
    printf "            listing by names alone: %d ms, %.2fx\n", m, (m > 0 ? a / m : 0)
}'

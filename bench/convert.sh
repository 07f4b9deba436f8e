#!/bin/sh
# The conversion run over a tile store of 2000 real 256 x 256 PNG tiles, in the same run as
#  (a) the floor: convert_floor, a program without a window doing the same work per tile
#      (decode the PNG, write the BMP, run marlconv on it and wait, delete the BMP), and
#  (b) the per-tile pipeline a user could script with netpbm: pngtopnm | pnmtopalm -depth 16.
# kestrel's run is convert_bench, which runs RunConversion in the real window (offscreen).
# Goals: kestrel at most 1.3 x the floor's wall time, at least 3 x faster than netpbm, and its
# own CPU time (its children's excluded) at most 1.2 x the floor's own.
#   bench/convert.sh [BUILD_DIR] [TILES] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
tiles=${2:-2000}
runs=${3:-5}
repo=$(cd "$(dirname "$0")/.." && pwd)
bench="$build/bench/convert_bench"
floor="$build/bench/convert_floor"
marlconv="$build/AppDir/marlconv"
for program in "$bench" "$floor" "$marlconv"; do
    [ -x "$program" ] || { echo "convert.sh: $program is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/Karten"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mean() { awk -F, -v n="$2" '$1 == n { print $2 }' "$1"; }
# median of the self_cpu figures a program prints over $1 runs
self_cpu() {
    n=$1
    shift
    for _ in $(seq "$n"); do
        rm -rf "$store/tilemrl"
        "$@" | awk '$1 == "self_cpu" { print $2 }'
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

"$bench" store "$store" "$tiles" "$repo/data/samples/tile.bmp"
find "$store/tile" -name '*.png' > "$work/tiles.txt"
cat > "$work/netpbm.sh" <<'SCRIPT'
while read -r png; do
    pngtopnm "$png" | pnmtopalm -depth 16 > "${png%.png}.palm"
done < "$1"
SCRIPT
echo "== $(wc -l < "$work/tiles.txt") tiles of $(du -sh "$store/tile" | cut -f1)"

hyperfine --shell=none --warmup 1 --runs "$runs" --export-csv "$work/convert.csv" \
    --prepare "rm -rf $store/tilemrl" \
    --command-name kestrel "$bench run $store $marlconv" \
    --command-name floor "$floor $store $marlconv" \
    --command-name netpbm "sh $work/netpbm.sh $work/tiles.txt"
t_kestrel=$(mean "$work/convert.csv" kestrel)
t_floor=$(mean "$work/convert.csv" floor)
t_netpbm=$(mean "$work/convert.csv" netpbm)
cpu_kestrel=$(self_cpu "$runs" "$bench" run "$store" "$marlconv")
cpu_floor=$(self_cpu "$runs" "$floor" "$store" "$marlconv")

echo
echo "== summary"
echo "wall: kestrel $(ratio "$t_kestrel" 1) s, floor $(ratio "$t_floor" 1) s," \
     "netpbm $(ratio "$t_netpbm" 1) s"
echo "wall: kestrel / floor = $(ratio "$t_kestrel" "$t_floor") (goal <= 1.3)," \
     "netpbm / kestrel = $(ratio "$t_netpbm" "$t_kestrel") (goal >= 3)"
echo "own CPU: kestrel $cpu_kestrel s, floor $cpu_floor s," \
     "kestrel / floor = $(ratio "$cpu_kestrel" "$cpu_floor") (goal <= 1.2)"

#!/bin/sh
# Speed and memory of marlconv (figures only, no pass or fail):
#  1. one 256 x 256 24-bit tile, many times, beside a process that does nothing (/bin/true) and
#     netpbm's bmptopnm | pnmtopalm -depth 16 on the same tile;
#  2. a 64 MiB 24-bit BMP beside copying that file with cp, and marlconv's peak memory.
#   bench/marlconv.sh <build dir>
set -eu
build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
exe=$(cd "$build" && pwd)/AppDir/marlconv
[ -x "$exe" ] || { echo "no $exe: build first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# mean seconds of the command named $2 in hyperfine's CSV $1
mean() { awk -F, -v n="$2" '$1 == n { print $2 }' "$1"; }

cp "$repo/data/samples/tile.bmp" "$work/tile.bmp"
echo "== one 256 x 256 tile"
hyperfine -N --warmup 100 --runs 1000 --export-csv "$work/tile.csv" \
    -n true "/bin/true" \
    -n marlconv "$exe -d144 $work/tile.bmp $work/tile.mrl" \
    -n netpbm "sh -c 'bmptopnm $work/tile.bmp 2>/dev/null | pnmtopalm -depth 16 > $work/tile.palm'"
t_true=$(mean "$work/tile.csv" true)
t_marl=$(mean "$work/tile.csv" marlconv)
t_pbm=$(mean "$work/tile.csv" netpbm)

"$repo/tools/make-sample-tile.py" --width 4096 --height 5461 "$work/big.bmp"
size=$(wc -c < "$work/big.bmp")
echo "== 64 MiB BMP ($size bytes)"
# Both read the file from the page cache and write a new file beside it.
hyperfine -N --warmup 2 --runs 15 --export-csv "$work/big.csv" \
    -n cp "cp $work/big.bmp $work/copy.bmp" \
    -n marlconv "$exe -d144 $work/big.bmp $work/big.mrl"
t_cp=$(mean "$work/big.csv" cp)
t_big=$(mean "$work/big.csv" marlconv)
rss_kib=$(/usr/bin/time -f %M "$exe" -d144 "$work/big.bmp" "$work/big.mrl" 2>&1 >/dev/null | tail -n 1)

echo
echo "== summary"
echo "tile: marlconv $(ratio "$t_marl" 0.001) ms, /bin/true $(ratio "$t_true" 0.001) ms," \
     "netpbm $(ratio "$t_pbm" 0.001) ms"
echo "tile: marlconv / true = $(ratio "$t_marl" "$t_true") (goal <= 1.3)," \
     "netpbm / marlconv = $(ratio "$t_pbm" "$t_marl") (goal >= 5)"
echo "64 MiB: marlconv $(ratio "$t_big" 0.001) ms, cp $(ratio "$t_cp" 0.001) ms," \
     "marlconv / cp = $(ratio "$t_big" "$t_cp") (goal <= 3)"
echo "64 MiB: peak RSS $rss_kib KiB = $(ratio "$rss_kib" "$(ratio "$size" 1024)") x the file" \
     "(goal <= 2.2)"

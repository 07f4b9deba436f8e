#!/bin/sh
# Speed and memory of marlconv against floor programs, in the same run (figures only, no pass or
# fail):
#  1. one 256 x 256 24-bit tile against bench/TileFloor.c, the same work with the fewest system
#     calls (its output must be byte for byte marlconv's);
#  2. a 64 MiB 24-bit BMP against copying that file with cp, and marlconv's peak memory.
# Commands are timed interleaved in shuffled rounds by bench/interleave.py; the ratios are the
# medians of the per-round ratios.
#   bench/marlconv.sh <build dir> [tile rounds] [big-file rounds]
set -eu
build=${1:-build}
tile_rounds=${2:-1000}
big_rounds=${3:-21}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
exe=$(cd "$build" && pwd)/AppDir/marlconv
floor=$(cd "$build" && pwd)/bench/tile_floor
for program in "$exe" "$floor"; do
    [ -x "$program" ] || { echo "marlconv.sh: $program is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Both programs run from copies: a file just written by the linker starts measurably slower
# than a copied (installed) one, which would favour whichever was copied.
cp "$exe" "$work/marlconv"
cp "$floor" "$work/tile_floor"
exe=$work/marlconv
floor=$work/tile_floor

# the value of name=value in the last line of interleave.py's output $1
ratio_of() { tail -n 1 "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT met") }'; }

cp "$repo/data/samples/tile.bmp" "$work/tile.bmp"
"$exe" -d144 "$work/tile.bmp" "$work/tile.mrl" >/dev/null
"$floor" "$work/tile.bmp" "$work/floor.mrl"
cmp "$work/tile.mrl" "$work/floor.mrl" || { echo "marlconv.sh: the floor's tile differs" >&2; exit 1; }
echo "== one 256 x 256 tile, $tile_rounds rounds"
python3 "$here/interleave.py" --rounds "$tile_rounds" --warmup 50 \
    floor="$floor $work/tile.bmp $work/floor.mrl" \
    marlconv="$exe -d144 $work/tile.bmp $work/tile.mrl" | tee "$work/tile.txt"

"$repo/tools/make-sample-tile.py" --width 4096 --height 5461 "$work/big.bmp"
size=$(wc -c < "$work/big.bmp")
echo "== 64 MiB BMP ($size bytes), $big_rounds rounds"
# Both read the file from the page cache and write a new file beside it.
python3 "$here/interleave.py" --rounds "$big_rounds" --warmup 2 \
    cp="cp $work/big.bmp $work/copy.bmp" \
    marlconv="$exe -d144 $work/big.bmp $work/big.mrl" | tee "$work/big.txt"
rss_kib=0
for run in 1 2 3; do
    kib=$(/usr/bin/time -f %M "$exe" -d144 "$work/big.bmp" "$work/big.mrl" 2>&1 >/dev/null |
          tail -n 1)
    [ "$kib" -gt "$rss_kib" ] && rss_kib=$kib
done
rss=$(awk -v k="$rss_kib" -v s="$size" 'BEGIN { printf "%.2f", k * 1024 / s }')

tile=$(ratio_of "$work/tile.txt" marlconv)
big=$(ratio_of "$work/big.txt" marlconv)
echo
echo "== summary"
echo "tile: marlconv / tile floor = $tile (goal <= 1.05: $(verdict "$tile" 1.05))"
echo "64 MiB: marlconv / cp = $big (goal <= 2.3: $(verdict "$big" 2.3))"
echo "64 MiB: peak RSS $rss_kib KiB = $rss x the file (goal <= 1.7: $(verdict "$rss" 1.7))"

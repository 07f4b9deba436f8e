#!/bin/sh
# The conversion run over a tile store of real 256 x 256 PNG tiles (10000 by default), in the
# same rounds as its floor, timed interleaved by bench/interleave.py; each command starts from a
# store without Marlin bitmaps (removing them is part of every command alike):
#  - floor: convert_floor, a program without a window doing the same work per tile (decode the
#    PNG, write the BMP, run marlconv on it and wait, delete the BMP), the store spread over as
#    many of it as the machine has cores with xargs -P;
#  - kestrel: convert_bench, RunConversion in the real window (offscreen) with ConverterJobs=0
#    (the cores);
#  - kestrel-1: the same with ConverterJobs=1.
# Then the rerun over the unchanged store (ConvertAll=0, nothing to convert), the run's own time
# against listing the store with find (names, sizes and times of both trees), interleaved too.
# Goals: kestrel within 1.25 x the floor; kestrel-1 at least 5 x kestrel on 8 or more cores;
# the rerun within 2 x the listing.
#   bench/convert.sh [BUILD_DIR] [TILES] [ROUNDS]
set -eu
build=$(cd "${1:-build}" && pwd)
tiles=${2:-10000}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
bench="$build/bench/convert_bench"
floor="$build/bench/convert_floor"
marlconv="$build/AppDir/marlconv"
for program in "$bench" "$floor" "$marlconv"; do
    [ -x "$program" ] || { echo "convert.sh: $program is missing; build first" >&2; exit 1; }
done
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/Karten"
export QT_QPA_PLATFORM=offscreen

"$bench" store "$store" "$tiles" "$repo/data/samples/tile.bmp"
echo "== $(find "$store/tile" -name '*.png' | wc -l) tiles of $(du -sh "$store/tile" | cut -f1)," \
     "$cores cores, $rounds rounds"
cat > "$work/floor.sh" <<EOS
rm -rf "$store/tilemrl"
find "$store/tile" -name '*.png' -print0 |
    xargs -0 -P $cores -n $(( (tiles + cores - 1) / cores )) "$floor" "$store" "$marlconv"
EOS
cat > "$work/kestrel.sh" <<EOS
rm -rf "$store/tilemrl"
exec "$bench" run "$store" "$marlconv" "\$1"
EOS

python3 "$here/interleave.py" --rounds "$rounds" --warmup 1 \
    floor="sh $work/floor.sh" \
    kestrel="sh $work/kestrel.sh 0" \
    kestrel-1="sh $work/kestrel.sh 1" | tee "$work/times.txt"
"$bench" run "$store" "$marlconv" 0 > /dev/null
ratios=$(tail -n 1 "$work/times.txt")
parallel=$(echo "$ratios" | tr ' ' '\n' | sed -n 's/^kestrel=//p')
single=$(echo "$ratios" | tr ' ' '\n' | sed -n 's/^kestrel-1=//p')

# The rerun: the run's own time (convert_bench prints it) against find's, round by round.
python3 - "$bench" "$store" "$marlconv" "$rounds" > "$work/rerun.txt" <<'EOS'
import statistics, subprocess, sys, time
bench, store, marlconv, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ratios, runs, lists = [], [], []
for _ in range(rounds + 1):
    start = time.perf_counter()
    subprocess.run(["find", store, "-printf", "%T@ %s %p\n"], check=True,
                   stdout=subprocess.DEVNULL)
    listing = (time.perf_counter() - start) * 1000
    out = subprocess.run([bench, "run", store, marlconv, "0"], check=True,
                         capture_output=True, text=True).stdout
    run = float(next(l.split()[1] for l in out.splitlines() if l.startswith("run_ms")))
    runs.append(run); lists.append(listing); ratios.append(run / listing)
print(f"rerun {statistics.median(runs[1:]):.1f} ms, listing {statistics.median(lists[1:]):.1f} ms,"
      f" ratio {statistics.median(ratios[1:]):.2f}")
EOS
cat "$work/rerun.txt"
rerun=$(sed -n 's/.*ratio \([0-9.]*\).*/\1/p' "$work/rerun.txt")

echo
awk -v p="$parallel" -v s="$single" -v r="$rerun" -v c="$cores" 'BEGIN {
    printf "kestrel:   %.2fx the floor (goal at most 1.25x: %s)\n", p, (p <= 1.25 ? "met" : "NOT met")
    speedup = s / p
    if (c >= 8)
        printf "kestrel-1: %.2fx kestrel (goal at least 5x on 8 or more cores: %s)\n", speedup, (speedup >= 5 ? "met" : "NOT met")
    else
        printf "kestrel-1: %.2fx kestrel (the 5x goal holds on 8 or more cores; %d here)\n", speedup, c
    printf "rerun:     %.2fx the listing (goal at most 2x: %s)\n", r, (r <= 2 ? "met" : "NOT met")
}'

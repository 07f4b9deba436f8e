#!/bin/sh
# The command line against the window-less driver of the same runs (bench/RunDriver.cpp), in
# the same run, interleaved in shuffled rounds by bench/interleave.py:
#  - the download of 2024 tiles (centre 50.1 / 6.98, 8.5 km, zoom 16) from download_bench's
#    local tile server into an empty folder: `kestrel download` against `run_driver download`;
#  - the conversion of convert_bench's store of 2000 real tiles: `kestrel convert` against
#    `run_driver convert`.
# Both start as processes of their own with no display. Goal: the command line within 1.05 times
# the driver's wall time (it adds parsing, settings, a console view and a summary line).
#   bench/cli.sh [BUILD_DIR] [ROUNDS]
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
kestrel=$build/AppDir/kestrel
marlconv=$build/AppDir/marlconv
driver=$build/bench/run_driver
for program in "$kestrel" "$marlconv" "$driver" "$build/bench/download_bench" "$build/bench/convert_bench"; do
    [ -x "$program" ] || { echo "cli.sh: $program is missing; build with KESTREL_BUILD_BENCH=ON" >&2; exit 1; }
done

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
"$build/bench/download_bench" serve "$work/port" "$repo/data/samples/tile.bmp" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")/"
# No settings of the user's, no display: as from cron.
mkdir "$work/config"
export XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

cat > "$work/download-kestrel.sh" <<EOS
rm -rf "$work/k" && mkdir "$work/k" && exec "$kestrel" download --lat 50.1 --lon 6.98 --radius 8.5 --zoom 16 --server "$base" --dir "$work/k"
EOS
cat > "$work/download-driver.sh" <<EOS
rm -rf "$work/d" && mkdir "$work/d" && exec "$driver" download "$base" "$work/d"
EOS
sh "$work/download-kestrel.sh" >/dev/null 2>&1
sh "$work/download-driver.sh" >/dev/null 2>&1
[ "$(find "$work/k/tile" -name '*.png' | wc -l)" -eq 2024 ] || { echo "cli.sh: kestrel fetched no 2024 tiles" >&2; exit 1; }

echo "== download of 2024 tiles, $rounds rounds"
python3 "$here/interleave.py" --rounds "$rounds" --warmup 1 \
    driver="sh $work/download-driver.sh" kestrel="sh $work/download-kestrel.sh" | tee "$work/download.txt"

QT_QPA_PLATFORM=offscreen "$build/bench/convert_bench" store "$work/store" 2000 "$repo/data/samples/tile.bmp"
cat > "$work/convert-kestrel.sh" <<EOS
rm -rf "$work/store/tilemrl" && exec "$kestrel" convert --dir "$work/store"
EOS
cat > "$work/convert-driver.sh" <<EOS
rm -rf "$work/store/tilemrl" && exec "$driver" convert "$work/store" "$marlconv"
EOS
echo
echo "== conversion of 2000 tiles, $rounds rounds"
python3 "$here/interleave.py" --rounds "$rounds" --warmup 1 \
    driver="sh $work/convert-driver.sh" kestrel="sh $work/convert-kestrel.sh" | tee "$work/convert.txt"

echo
for run in download convert; do
    ratio=$(tail -n 1 "$work/$run.txt" | tr ' ' '\n' | sed -n 's/^kestrel=//p')
    awk -v run="$run" -v r="$ratio" 'BEGIN {
        printf "%-9s %.3fx the driver (goal at most 1.05x: %s)\n", run ":", r, (r <= 1.05 ? "met" : "NOT met")
    }'
done

#!/bin/sh
# Start-up time: from process start to the first painted window, kestrel against the widget
# floor (bench/WidgetFloor.cpp: the same widgets as kestrel's window at its first paint, built
# by a plain Qt Widgets program that reads no file and sets no icon), in the same run. Each ends
# as soon as its first painted frame is out, without tearing anything down
# (KESTREL_QUIT_AFTER_FIRST_PAINT), under Qt's offscreen platform. The two are timed interleaved
# in shuffled rounds by bench/interleave.py; the ratio is the median of the per-round ratios.
#
# The floor's widgets are written from kestrel's window by bench/make-widget-floor.sh: run it
# again when the window changes (new controls, other texts at start-up).
#
#   bench/startup.sh [BUILD_DIR] [ROUNDS]
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
kestrel="$build/AppDir/kestrel"
floor="$build/bench/widget_floor"
for program in "$kestrel" "$floor" "$build/AppDir/staedte.txt"; do
    [ -e "$program" ] || { echo "startup.sh: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Both run from copies in one application folder (kestrel's data files beside them): a file just
# written by the linker starts measurably slower than a copied (installed) one.
cp -r "$build/AppDir" "$work/AppDir"
cp "$floor" "$work/AppDir/widget_floor"
cd "$work/AppDir"
export QT_QPA_PLATFORM=offscreen KESTREL_QUIT_AFTER_FIRST_PAINT=1
python3 "$here/interleave.py" --rounds "$rounds" --warmup 10 \
    floor=./widget_floor kestrel=./kestrel | tee "$work/result.txt"
ratio=$(tail -n 1 "$work/result.txt" | tr ' ' '\n' | sed -n 's/^kestrel=//p')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.05 ? "met" : "NOT met") }')
echo
echo "start-up: kestrel / widget floor = $ratio (goal <= 1.05: $verdict)"

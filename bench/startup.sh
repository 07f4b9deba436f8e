#!/bin/sh
# Start-up time: from process start to the first painted window, kestrel against a minimal Qt
# Widgets program that shows an empty window, in the same run. Each ends as soon as its first
# painted frame is out, without tearing anything down (KESTREL_QUIT_AFTER_FIRST_PAINT), under
# Qt's offscreen platform, timed by hyperfine.
# Goal: kestrel takes at most 1.5 times as long as the minimal program. For reference the same
# minimal window with one label is timed too: it pays for starting the font system, which the
# empty window never does and any window with text must.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-100}
kestrel="$build/AppDir/kestrel"
minimal="$build/bench/minimal_window"
for program in "$kestrel" "$minimal"; do
    [ -x "$program" ] || { echo "startup.sh: $program is missing; build first" >&2; exit 1; }
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT
export QT_QPA_PLATFORM=offscreen KESTREL_QUIT_AFTER_FIRST_PAINT=1
# kestrel runs from its application folder, where its data files are.
cd "$build/AppDir"
hyperfine --shell=none --warmup 10 --runs "$runs" --export-csv "$results" \
    --command-name minimal_window "$minimal" \
    --command-name minimal_window_text "$minimal --text" \
    --command-name kestrel "$kestrel"

# Columns: command, mean, stddev, median, user, system, min, max (seconds).
awk -F, 'NR > 1 { mean[$1] = $2; least[$1] = $7 }
    END {
        k = "kestrel"; m = "minimal_window"; t = "minimal_window_text"
        printf "mean: kestrel %.1f ms, minimal window %.1f ms (%.2fx; goal at most 1.5x),", \
               mean[k] * 1000, mean[m] * 1000, mean[k] / mean[m]
        printf " with a label %.1f ms (%.2fx)\n", mean[t] * 1000, mean[k] / mean[t]
        printf "min:  kestrel %.1f ms, minimal window %.1f ms (%.2fx),", \
               least[k] * 1000, least[m] * 1000, least[k] / least[m]
        printf " with a label %.1f ms (%.2fx)\n", least[t] * 1000, least[k] / least[t]
    }' "$results"

#!/bin/sh
# Speed of the POI database builder (figures only, no pass or fail): the builder over response
# files of 200,000 nodes in all, beside reading the same files line by line and nothing else,
# both in one process, median of several runs. Goal: the builder at most 3 x that floor. Two thirds
# of these nodes find the database full; the second figure is for 60,000 nodes, all stored. Then
# the build from the files that splitting one Overpass QL reply of 200,000 nodes, ways and
# relations makes, against the build from XAPI files of the same points, in interleaved rounds.
# Goal: at most 1.2 x (the split must not cost the build); the split's own time is shown beside.
#   bench/poi.sh <build dir>
set -eu
build=${1:-build}
exe=$(cd "$build" && pwd)/bench/poi_bench
split=$(cd "$build" && pwd)/bench/poi_split_bench
for program in "$exe" "$split"; do
    [ -x "$program" ] || { echo "no $program: build first (make build)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== POI builder, 200,000 nodes"
"$exe" "$work" 9
echo "== POI builder, 60,000 nodes (all stored)"
mkdir "$work/fits"
"$exe" "$work/fits" 9 6
echo "== Overpass QL reply of 200,000 elements split, then built"
mkdir "$work/split"
"$split" "$work/split" 9

#!/bin/sh
# Speed of the POI database builder (figures only, no pass or fail): the builder over response
# files of 200,000 nodes in all, beside reading the same files line by line and nothing else,
# both in one process, median of several runs. Goal: the builder at most 3 x that floor. Two thirds
# of these nodes find the database full; the second figure is for 60,000 nodes, all stored.
#   bench/poi.sh <build dir>
set -eu
build=${1:-build}
exe=$(cd "$build" && pwd)/bench/poi_bench
[ -x "$exe" ] || { echo "no $exe: build first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== POI builder, 200,000 nodes"
"$exe" "$work" 9
echo "== POI builder, 60,000 nodes (all stored)"
mkdir "$work/fits"
"$exe" "$work/fits" 9 6

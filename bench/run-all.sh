#!/bin/sh
# Runs every benchmark script of this folder with the build dir: bench/run-all.sh <build dir>
set -eu
build=${1:-build}
here=$(dirname "$0")
for script in "$here"/*.sh; do
    [ "$(basename "$script")" = run-all.sh ] && continue
    echo "#### $(basename "$script")"
    sh "$script" "$build"
done

#!/bin/sh
# Runs every benchmark script of this folder with the build dir: bench/run-all.sh <build dir>
# (make-widget-floor.sh writes a source file and is no benchmark).
set -eu
build=${1:-build}
here=$(dirname "$0")
for script in "$here"/*.sh; do
    case $(basename "$script") in run-all.sh | make-widget-floor.sh) continue ;; esac
    echo "#### $(basename "$script")"
    sh "$script" "$build"
done

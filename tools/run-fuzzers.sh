#!/bin/sh
# Runs every fuzzer of a fuzz build for a bounded time on a copy of its seed corpus.
#   tools/run-fuzzers.sh <build dir> <seconds per fuzzer>
# Fails as soon as a fuzzer finds a crash, a hang (10 s per input) or a leak; what it found is
# kept in <build dir>/fuzz-artifacts.
set -eu
build=${1:?usage: run-fuzzers.sh <build dir> <seconds per fuzzer>}
seconds=${2:?usage: run-fuzzers.sh <build dir> <seconds per fuzzer>}
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

found=0
for seeds_file in "$build"/fuzz/*.seeds; do
    [ -e "$seeds_file" ] || continue
    name=$(basename "$seeds_file" .seeds)
    fuzzer="$build/fuzz/$name"
    [ -x "$fuzzer" ] || { echo "missing fuzzer $fuzzer" >&2; exit 1; }
    found=$((found + 1))
    # New inputs go to a scratch corpus; the checked-in seeds stay as they are.
    corpus="$build/fuzz-corpus/$name"
    mkdir -p "$corpus"
    echo "== $name: $seconds s"
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "$corpus" "$(cat "$seeds_file")"
done
[ "$found" -gt 0 ] || { echo "no fuzzers in $build/fuzz" >&2; exit 1; }
echo "All $found fuzzers ran $seconds s without a finding."

#!/bin/sh
# Runs every fuzzer of a fuzz build for a bounded time on a copy of its seed corpus, as many at
# once as there are cores to run them on (FUZZ_JOBS to choose).
#   tools/run-fuzzers.sh <build dir> <seconds per fuzzer>
# Fails when a fuzzer finds a crash, a hang (10 s per input) or a leak; what it found is kept in
# <build dir>/fuzz-artifacts, its output in <build dir>/fuzz-logs.
set -eu
build=${1:?usage: run-fuzzers.sh <build dir> <seconds per fuzzer>}
seconds=${2:?usage: run-fuzzers.sh <build dir> <seconds per fuzzer>}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$artifacts" "$logs"

found=0
failed=0
running=""

# Waits for the fuzzers started last (name:pid words), shows their output and counts those that
# found something.
finish() {
    for started in $running; do
        name=${started%:*}
        if wait "${started#*:}"; then
            echo "== $name: nothing found"
        else
            echo "== $name: FOUND SOMETHING (output below, inputs in $artifacts)"
            failed=$((failed + 1))
        fi
        tail -n 12 "$logs/$name.log"
    done
    running=""
}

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
        "$corpus" "$(cat "$seeds_file")" > "$logs/$name.log" 2>&1 &
    running="$running $name:$!"
    [ "$(echo $running | wc -w)" -lt "$jobs" ] || finish
done
finish
[ "$found" -gt 0 ] || { echo "no fuzzers in $build/fuzz" >&2; exit 1; }
[ "$failed" -eq 0 ] || { echo "$failed of $found fuzzers found something." >&2; exit 1; }
echo "All $found fuzzers ran $seconds s without a finding."

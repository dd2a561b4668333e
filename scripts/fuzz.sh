#!/bin/sh
# Runs every fuzz target built in $FUZZ_BUILD (default build-fuzz) for
# $FUZZ_SECONDS (default 60) each, one at a time and at the lowest priority,
# from its seeds in tests/fuzz/corpus/<target>/. What a run finds beyond the
# seeds goes to $FUZZ_BUILD/corpus/<target>/, a fault's input to
# $FUZZ_BUILD/<target>-crash-... ; the first fault ends the script with 1.
# FUZZ_TARGETS="reply script" runs only those.
set -eu
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')}

for target in $targets; do
    program=$build/tests/fuzz/fuzz_$target
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    options=""
    # A reply may run past the bounds on its lines only with more bytes.
    [ "$target" = reply ] && options="-max_len=131072"
    echo "== $target (${seconds} s)"
    # Qt keeps some memory of its own until exit: no leak checks.
    if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        nice -n 19 "$program" $options -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/$target-" "$corpus" "tests/fuzz/corpus/$target" 2>"$build/$target.log"; then
        tail -n 40 "$build/$target.log"
        echo "fuzz_$target found a fault; its input is in $build/" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$build/$target.log" || true
done

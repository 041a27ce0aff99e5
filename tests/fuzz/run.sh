#!/bin/sh
# Runs libFuzzer targets, each for a given time: one after another, or
# TARV_FUZZ_JOBS of them side by side (each target its own process and
# core, so each gets the same runs as alone, in a fraction of the wait).
#
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# BUILD_DIR is a build configured with clang++ and -DTARV_FUZZ=ON; without
# TARGETs every target that build lists runs. Each starts from the seeds in
# tests/fuzz/corpus/TARGET (left as they are: what a run finds goes to a
# scratch folder) and writes a crash, leak or time-out it finds as
# BUILD_DIR/fuzz-findings/TARGET/crash-* etc. Ends with status 1 if any did.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="$2"
shift 2
targets="$*"
[ -n "$targets" ] || targets="$(cat "$build/tests/fuzz/targets.txt")"

jobs="${TARV_FUZZ_JOBS:-1}"

# One target: its closing figures, or what it found, on standard output;
# a file "failed" beside its log when it found a fault.
fuzz_one() {
    t="$1"
    exe="$build/tests/fuzz/fuzz_$t"
    findings="$build/fuzz-findings/$t"
    scratch="$(mktemp -d)"
    mkdir -p "$findings"
    rm -f "$findings/failed"
    dict=""
    [ -f "$here/$t.dict" ] && dict="-dict=$here/$t.dict"
    log="$findings/last-run.log"
    echo "fuzz: $t for ${seconds}s"
    if "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="$findings/" $dict "$scratch" "$here/corpus/$t" >"$log" 2>&1; then
        # The closing figures: runs made, their rate, what the corpus covers.
        grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log" |
            sed "s/^/fuzz: $t: /"
        grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1 | sed "s/^/fuzz: $t: /"
    else
        echo "fuzz: $t FOUND A FAULT; its log is $log, the input is in $findings/"
        tail -40 "$log"
        : >"$findings/failed"
    fi
    rm -rf "$scratch"
}

mkdir -p "$build/fuzz-findings"
running=0
for t in $targets; do
    fuzz_one "$t" >"$build/fuzz-findings/$t.out" 2>&1 &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

# What each said, in the targets' order.
status=0
for t in $targets; do
    if [ -f "$build/fuzz-findings/$t/failed" ]; then
        cat "$build/fuzz-findings/$t.out" >&2
        status=1
    else
        cat "$build/fuzz-findings/$t.out"
    fi
done
exit $status

#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under ASan and UBSan (build-fuzz/) and runs each
# for a bounded time, starting from its seed corpus in the tree: scripts/fuzz.sh [SECONDS]
# (default 60 each). Prints the executions and findings of every target; an input that breaks a
# target is kept in build-fuzz/findings/. Exits 1 when there is a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi
scripts/setup.sh clang libclang-rt-14-dev

build=build-fuzz
targets=(settings portmap reading)
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVINO_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
total=0
for target in "${targets[@]}"; do
    work=$build/corpus/$target   # new inputs go here; the tree's seeds stay as they are
    findings=$build/findings/$target
    mkdir -p "$work" "$findings"
    log=$build/fuzz-$target.log
    set +e
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" >"$log" 2>&1
    status=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    found=$(find "$findings" -type f | wc -l)
    corpus=$(find "$work" -type f | wc -l)
    if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
        found=1  # the fuzzer stopped on something it could not save; the log says what
    fi
    printf '%-8s %12s executions in %ss, %d inputs in its working corpus, %d findings%s\n' \
        "$target" "${runs:-?}" "$seconds" "$corpus" "$found" "$([ "$found" -gt 0 ] && echo " (see $log)")"
    total=$((total + found))
done
[ "$total" -eq 0 ]

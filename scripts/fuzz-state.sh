#!/usr/bin/env bash
# Fuzzes the plug-in's state restore (setStateInformation) with clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer:
#   scripts/fuzz-state.sh [seconds] [libFuzzer options...]      (default 300 seconds)
# Starts from the committed seeds in tests/processor/fuzz_corpus and keeps what it finds in
# build/fuzz-state/corpus; crashing inputs land in build/fuzz-state/artifacts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qm_install_packages "${QM_PACKAGES[@]}"
cd "$QM_ROOT"

seconds="${1:-300}"
[ $# -gt 0 ] && shift

dir="$QM_ROOT/build/fuzz-state"
cmake -S "$QM_ROOT/tests/processor/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$dir" -j "$(qm_jobs)" --target quillmere_state_fuzz

mkdir -p "$dir/corpus" "$dir/artifacts"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$dir/quillmere_state_fuzz" "$dir/corpus" "$QM_ROOT/tests/processor/fuzz_corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 \
    -artifact_prefix="$dir/artifacts/" "$@"

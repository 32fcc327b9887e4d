#!/usr/bin/env bash
# Fuzzes RT_LSTM::load_json with clang's libFuzzer (AddressSanitizer + UndefinedBehaviorSanitizer):
# any bytes must load or throw a std::exception, never crash, leak or change a model on failure.
#
#   scripts/fuzz-model.sh [seconds] [libFuzzer options...]      (default 300 seconds)
#
# Starts from the committed seeds in tests/model/fuzz_corpus and keeps what it finds in
# build/fuzz-model/corpus; crashing inputs land in build/fuzz-model/artifacts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-300}"
shift $(( $# > 0 ? 1 : 0 ))
qm_install_packages cmake ninja-build nlohmann-json3-dev clang-14 libclang-rt-14-dev

dir="$QM_ROOT/build/fuzz-model"
cmake -S "$QM_ROOT/tests/model/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$dir" -j "$(qm_jobs)"

mkdir -p "$dir/corpus" "$dir/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$dir/quillmere_model_fuzz" "$dir/corpus" "$QM_ROOT/tests/model/fuzz_corpus" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -dict="$QM_ROOT/tests/model/fuzz/model_json.dict" -artifact_prefix="$dir/artifacts/" "$@"

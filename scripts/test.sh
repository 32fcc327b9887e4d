#!/usr/bin/env bash
# Sets up a Debian machine, builds everything the tests need and runs the tests in three passes:
# a Release build (plug-in formats, in-process and real-host tests), an arm64 cross build of the model
# and its tests run under emulation, and an AddressSanitizer + UndefinedBehaviorSanitizer build of the
# in-process tests.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qm_install_packages "${QM_PACKAGES[@]}"
cd "$QM_ROOT"
jobs="$(qm_jobs)"

run_ctest()
{
    local dir="$1"; shift
    # A virtual display for the tests that open real windows or modal dialogs.
    xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

echo "== Release build"
qm_configure build/release -DQM_BUILD_BENCH=OFF
cmake --build build/release -j "$jobs"
run_ctest build/release

echo "== arm64 build (cross-compiled), model tests under qemu-user"
# The model library, its tests and the loader's fuzz corpus replay, built for arm64 and compared bit for
# bit with outputs committed from x86-64. The embedded models' 60-second stress signals run in the
# Release pass only: emulated they take about four minutes per model, and the committed bits already
# tie the arm64 outputs to x86 on those models from silence to ten full scales.
qm_configure build/arm64 -DCMAKE_TOOLCHAIN_FILE="$QM_ROOT/cmake/aarch64-linux-gnu.cmake" \
    -DQM_BUILD_PLUGIN=OFF -DQM_BUILD_BENCH=OFF
cmake --build build/arm64 -j "$jobs"
ctest --test-dir build/arm64 --output-on-failure --no-tests=error -j "$jobs" \
    -E "StaysBoundedAndComesBackToRestWithin100Milliseconds"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
# -O1 with line tables only: fast enough to build JUCE twice on a 2-core machine, readable reports.
qm_configure build/asan -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DQM_SANITIZE="address;undefined" \
    -DQM_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs" --target qm_sanitized_tests
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$QM_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest build/asan -LE hosts

echo "All tests passed."

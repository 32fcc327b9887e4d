#!/usr/bin/env bash
# The tests that run the processor on more than one thread, built and run under ThreadSanitizer:
# model loads from the message thread while the audio thread renders, the editor opened and closed
# fifty times under running audio, and host automation from another thread reaching the editor.
# Not part of scripts/test.sh: see the README (Building and testing) for the cost.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qm_install_packages "${QM_PACKAGES[@]}"
cd "$QM_ROOT"
jobs="$(qm_jobs)"

qm_configure build/tsan -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DQM_SANITIZE=thread -DQM_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target qm_sanitized_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
threaded='LoadsFromAnotherThread|FiftyOpenAndCloseCycles|HostTypeChangeFromAnotherThread'
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -R "$threaded"

echo "ThreadSanitizer: threaded tests passed."

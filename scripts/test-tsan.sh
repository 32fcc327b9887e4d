#!/usr/bin/env bash
# The tests that run the processor on more than one thread, built and run under ThreadSanitizer:
# model loads from the message thread while the audio thread renders, the editor opened and closed
# fifty times under running audio, and host automation from another thread reaching the editor.
# Not part of scripts/test.sh: measured on an 8-core machine, the cold ThreadSanitizer build of JUCE
# and the test programs took about 15 CPU-minutes and the three tests 1.7 CPU-minutes (80 s of wall
# time, most of it the editor's open/close cycles). On CI's two cores that is 9 to 10 more minutes on
# top of the Release and AddressSanitizer passes, more than the 45-minute budget leaves.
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

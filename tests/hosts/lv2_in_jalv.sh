#!/usr/bin/env bash
# Runs the built LV2 plug-in in jalv on a JACK server with the dummy driver, plays the host tests'
# input through it, records the output with jack_rec and checks the recording sample for sample
# against the processor run in-process on the same input, in its default state (jalv sets no
# parameter) and at the JACK period as block size. Every process started here is stopped here.
#   lv2_in_jalv.sh LV2_BUNDLE_DIR PLUGIN_URI PLAYER IN_PROCESS_RENDERER
set -euo pipefail

bundle="$1"
uri="$2"
player="$3"
renderer="$4"
period=256

work="$(mktemp -d /tmp/quillmere-lv2-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home/.lv2"
cp -r "$bundle" "$work/home/.lv2/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LV2_PATH="$work/home/.lv2"

"$renderer" --write-input "$work/input.wav"

# A busy machine can start the plug-in's processing so late that the input meets it before it has
# settled; that run is repeated. Any difference once the input is found fails at once.
for attempt in 1 2 3; do
    # 32-bit integer recording: the closest jack_rec comes to the plug-in's float output.
    QM_JACK_PERIOD=$period bash "$(dirname "$0")/../../scripts/jalv-render.sh" "$uri" "$player" "$work/input.wav" \
        "$work/output.wav" 4 32

    status=0
    "$renderer" --compare-recording "$work/output.wav" $period || status=$?
    if [ "$status" -eq 0 ]; then
        echo "LV2 in jalv: the recording equals the in-process render"
        exit 0
    fi
    [ "$status" -eq 3 ] || exit 1
    echo "attempt $attempt: the input did not meet a settled plug-in"
done
exit 1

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

# 32-bit integer recording: the closest jack_rec comes to the plug-in's float output.
QM_JACK_PERIOD=$period bash "$(dirname "$0")/../../scripts/jalv-render.sh" "$uri" "$player" "$work/input.wav" \
    "$work/output.wav" 4 32

"$renderer" --compare-recording "$work/output.wav" $period
echo "LV2 in jalv: the recording equals the in-process render"

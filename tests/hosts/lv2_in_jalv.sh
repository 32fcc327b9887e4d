#!/usr/bin/env bash
# Runs the built LV2 plug-in in jalv on a JACK server with the dummy driver, plays a generated
# guitar-like file through it, records the output with jack_rec and checks the recording: two
# channels, finite, not silent, and not the input. Every process started here is stopped here.
#   lv2_in_jalv.sh LV2_BUNDLE_DIR PLUGIN_URI PLAYER
set -euo pipefail

bundle="$1"
uri="$2"
player="$3"

work="$(mktemp -d /tmp/quillmere-lv2-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home/.lv2"
cp -r "$bundle" "$work/home/.lv2/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LV2_PATH="$work/home/.lv2"

sox -n -r 48000 -c 2 -b 16 "$work/input.wav" synth 2 pluck A2 pluck E3 fade 0 2 0.5 gain -3

bash "$(dirname "$0")/../../scripts/jalv-render.sh" "$uri" "$player" "$work/input.wav" "$work/output.wav" 4 32

channels=$(soxi -c "$work/output.wav")
[ "$channels" -eq 2 ] || { echo "recording has $channels channels"; exit 1; }

stat_of() { sox "$1" -n stats 2>&1 | awk -v key="$2" '$0 ~ "^"key { print $NF }'; }
out_peak=$(stat_of "$work/output.wav" "Pk lev dB")
out_rms=$(stat_of "$work/output.wav" "RMS lev dB")
in_peak=$(stat_of "$work/input.wav" "Pk lev dB")
echo "input peak ${in_peak} dB; output peak ${out_peak} dB, RMS ${out_rms} dB"

# Finite and not silent: sox prints -inf or nan otherwise.
awk -v p="$out_peak" -v r="$out_rms" 'BEGIN { exit !(p ~ /^-?[0-9.]+$/ && r ~ /^-?[0-9.]+$/ && r > -60 && p < 12) }' \
    || { echo "output is silent or not finite"; exit 1; }

# Processed, not passed through: the chain changes the level by several dB at these settings.
awk -v o="$out_peak" -v i="$in_peak" 'BEGIN { d = o - i; if (d < 0) d = -d; exit !(d > 1.0) }' \
    || { echo "output peak equals the input's: the signal was passed through"; exit 1; }

echo "LV2 in jalv: processed 2-channel recording"

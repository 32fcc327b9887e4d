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
server="qmtest$$_${RANDOM}"
client="qmplug$$"
pids=()

cleanup()
{
    exec 3>&- 2>/dev/null || true
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home/.lv2"
cp -r "$bundle" "$work/home/.lv2/"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LV2_PATH="$work/home/.lv2"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1

sox -n -r 48000 -c 2 -b 16 "$work/input.wav" synth 2 pluck A2 pluck E3 fade 0 2 0.5 gain -3

jackd -n "$server" -r -d dummy -r 48000 -p 256 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1

# jalv's console reads commands from its standard input and quits at its end: keep it open.
mkfifo "$work/jalv.in"
jalv -x -n "$client" "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/jalv.in"

inputs=("$client:audio_in_1" "$client:audio_in_2")
outputs=("$client:audio_out_1" "$client:audio_out_2")
for _ in $(seq 200); do
    [ "$(jack_lsp 2>/dev/null | grep -c -E "^$client:audio_(in|out)_[12]$")" -eq 4 ] && break
    sleep 0.05
done
if [ "$(jack_lsp 2>/dev/null | grep -c -E "^$client:audio_(in|out)_[12]$")" -ne 4 ]; then
    echo "jalv did not show two audio inputs and two outputs:"; jack_lsp 2>&1; cat "$work/jalv.log"; exit 1
fi

jack_rec -f "$work/output.wav" -d 4 -b 32 "${outputs[@]}" >"$work/rec.log" 2>&1 &
rec=$!
pids+=($rec)
sleep 0.3
"$player" "$work/input.wav" "qmplayer$$" "${inputs[@]}"
wait "$rec"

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

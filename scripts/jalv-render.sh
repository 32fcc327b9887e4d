#!/usr/bin/env bash
# Plays a WAV file through an LV2 plug-in running in jalv on a private JACK server with the dummy
# driver, and records the plug-in's two outputs with jack_rec. Every process started here is stopped
# here; server and client names are unique to this run.
#   jalv-render.sh PLUGIN_URI PLAYER INPUT_WAV OUTPUT_WAV RECORD_SECONDS BITS
# PLAYER is a JACK client that plays a file into given ports: PLAYER FILE CLIENT_NAME PORT...
# QM_JACK_PERIOD sets the server's period, which is the plug-in's block size (256 if unset).
set -euo pipefail

uri="$1"
player="$2"
input="$3"
output="$4"
seconds="$5"
bits="$6"

work="$(mktemp -d /tmp/quillmere-jalv-XXXXXX)"
server="qmjack$$_${RANDOM}"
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

export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1

# Synchronous: on a busy machine the server waits for late clients rather than dropping their period.
jackd -n "$server" -S -r -d dummy -r 48000 -p "${QM_JACK_PERIOD:-256}" -C 2 -P 2 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1

# jalv's console reads commands from its standard input and quits at its end: keep it open.
mkfifo "$work/jalv.in"
jalv -x -n "$client" "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/jalv.in"

port_count() { jack_lsp 2>/dev/null | grep -c -E "^$client:audio_(in|out)_[12]$" || true; }
for _ in $(seq 200); do
    [ "$(port_count)" -eq 4 ] && break
    sleep 0.05
done
if [ "$(port_count)" -ne 4 ]; then
    echo "jalv did not show two audio inputs and two outputs:" >&2
    jack_lsp >&2 || true
    cat "$work/jalv.log" >&2
    exit 1
fi

rm -f "$output"
jack_rec -f "$output" -d "$seconds" -b "$bits" "$client:audio_out_1" "$client:audio_out_2" >"$work/rec.log" 2>&1 &
recorder=$!
pids+=($recorder)
sleep 0.3
"$player" "$input" "qmplayer$$" "$client:audio_in_1" "$client:audio_in_2"
wait "$recorder"

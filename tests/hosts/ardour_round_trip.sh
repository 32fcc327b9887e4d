#!/usr/bin/env bash
# A session round trip of the VST3 and the LV2 in Ardour's headless session tool (ardour_round_trip.lua):
# the host changes Drive, Output and Model with no editor and saves 50 ms later. After reopening, the
# bus must play at the level it played when saved (within 0.1 dB), in both formats alike, and every
# changed value must be back: read from the host's controls for the VST3, and from the state the
# session stored for the LV2 (Ardour shows the framework's LV2 parameters as 0.0 after a reload, so
# its controls cannot tell).
#   ardour_round_trip.sh VST3_BUNDLE LV2_BUNDLE STATE_STRING_DUMP
set -euo pipefail

vst3_bundle="$1" lv2_bundle="$2" dump="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# A private HOME: Ardour's settings and caches, the plug-in's preset folder and the sessions go there.
home="$(mktemp -d "${TMPDIR:-/tmp}/quillmere-ardour.XXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3" "$home/.lv2"
cp -r "$vst3_bundle" "$home/.vst3/"
cp -r "$lv2_bundle" "$home/.lv2/"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
export LV2_PATH="$home/.lv2"

# Ardour finds a VST3 only through its scanner's cache, and takes a module of the same second as its
# cache for one updated since the scan: the copies get a time safely before the scan's.
find "$home/.vst3" "$home/.lv2" -exec touch -h -d "@$(( $(date +%s) - 60 ))" {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$home/.vst3/$(basename "$vst3_bundle")"
if ! ls "$home/.cache/ardour7/vst/"*.v3i > /dev/null 2>&1; then
    echo "FAIL: Ardour's VST3 scanner left no cache for $vst3_bundle"
    exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

value() { awk -v key="$2" '$1 == "qm" && $2 == key { print $3 }' "$1"; }
differs() { awk -v a="$1" -v b="$2" -v tolerance="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d > tolerance) }'; }

for format in VST3 LV2; do
    log="$home/$format.log"
    timeout 300 ardour7-lua "$here/ardour_round_trip.lua" "$format" "$home/session-$format" > "$log" 2>&1 || true
    grep '^qm ' "$log" | sed "s/^/$format: /"

    if [ "$(value "$log" done)" != "$format" ]; then
        fail "$format: the round trip did not finish"; tail -20 "$log"; continue
    fi

    saved="$(value "$log" level-saved)" reopened="$(value "$log" level-reopened)" default="$(value "$log" level-default)"
    differs "$saved" "$reopened" 0.1 && fail "$format: level $saved dB when saved, $reopened dB after reopening"
    differs "$saved" "$default" 1.0 || fail "$format: the changes did not change the level ($default -> $saved dB)"
    eval "level_$format=$reopened"

    for id in driveKnob outputKnob modelKnob; do
        expected="$(value "$log" "expected-$id")"
        if [ "$format" = VST3 ]; then
            actual="$(value "$log" "reopened-$id")" # from the reopened plug-in's control
        else
            # from the state the session stored and the reopened plug-in was restored from
            state="$(grep -ho 'StateString> "[^"]*"' "$home/session-LV2"/plugins/*/state*/state.ttl | tail -1 | cut -d'"' -f2)"
            actual="$("$dump" "$state" | awk -v key="$id" '$1 == key { print $2 }')"
        fi
        echo "$format: $id came back as ${actual:-nothing} (set to $expected)"
        differs "${actual:-nan}" "$expected" 0.0001 && fail "$format: $id came back as ${actual:-nothing}, not $expected"
        [ -n "$actual" ] || fail "$format: no $id in the reopened state"
    done
done

if [ -n "${level_VST3:-}" ] && [ -n "${level_LV2:-}" ]; then
    differs "$level_VST3" "$level_LV2" 0.1 && fail "the formats differ: VST3 $level_VST3 dB, LV2 $level_LV2 dB"
fi

[ "$failures" -eq 0 ] && echo "Both formats came back as saved."
exit $((failures > 0))

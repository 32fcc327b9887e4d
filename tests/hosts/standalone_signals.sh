#!/usr/bin/env bash
# The Standalone ended by SIGINT, SIGTERM or SIGHUP quits the way it quits from its window: its
# instance is deleted and removes its private model folder, so nothing is left in the temporary folder.
#
# usage: standalone_signals.sh <Standalone binary>
set -euo pipefail

app="$1"
lock=/var/tmp/quillmere-editor-settings.lock

# The Standalone opens its editor, which shares the settings file common to all users with the
# in-process editor tests and the real-window test: take the same lock.
if [ -z "${QM_SIGNALS_INNER:-}" ]; then
    exec env QM_SIGNALS_INNER=1 xvfb-run -a flock "$lock" bash "$0" "$@"
fi

work="$(mktemp -d /tmp/quillmere-signals-XXXXXX)"
common_settings=/var/.QuillMere/QuillMere.settings
app_pid=""

cleanup()
{
    local status=$?
    if [ -n "$app_pid" ]; then
        kill -9 "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -f "$common_settings"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
rm -f "$common_settings"

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

model_folders()
{
    find "$1" -mindepth 1 -maxdepth 1 -name 'QuillMere-models-*' | wc -l
}

for signal in INT TERM HUP; do
    tmp="$work/tmp-$signal"
    home="$work/home-$signal"
    mkdir -p "$tmp" "$home"

    HOME="$home" XDG_CONFIG_HOME="$home/.config" TMPDIR="$tmp" "$app" >"$work/$signal.log" 2>&1 &
    app_pid=$!

    for _ in $(seq 1 300); do
        compgen -G "$tmp/QuillMere-models-*/json6.json" >/dev/null && break
        kill -0 "$app_pid" 2>/dev/null || fail "the Standalone ended before SIG$signal: $(cat "$work/$signal.log")"
        sleep 0.1
    done
    [ "$(model_folders "$tmp")" -eq 1 ] || fail "no model folder appeared before SIG$signal"
    sleep 1 # the message loop is running

    kill -s "$signal" "$app_pid"
    for _ in $(seq 1 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "still running 20 s after SIG$signal"
    wait "$app_pid" || true
    app_pid=""

    left="$(model_folders "$tmp")"
    [ "$left" -eq 0 ] || fail "SIG$signal left $left model folder(s) in the temporary folder"
    echo "SIG$signal: the Standalone quit and removed its model folder"
done

#!/usr/bin/env bash
# The editor in a real window: starts the Standalone on a private X server, checks that the editor
# shows at its default size, clicks the P1 key and the OverDrive switch with a real X pointer, and
# checks in a second screenshot that the key lit and the switch moved. Screenshots stay in the given
# folder as artefacts of the run.
#
# usage: real_window.sh <Standalone binary> <artefact folder> <Resources folder>
set -euo pipefail

app="$1"
out="$2"
resources="$3"
lock=/var/tmp/quillmere-editor-settings.lock

# A display of its own, so no other test's window shows up in the screenshots; the editor's
# settings file common to all users is shared with the in-process editor tests, hence the lock.
if [ -z "${QM_REAL_WINDOW_INNER:-}" ]; then
    exec env QM_REAL_WINDOW_INNER=1 xvfb-run -a -s "-screen 0 1600x900x24" \
        flock "$lock" bash "$0" "$@"
fi

mkdir -p "$out"
work="$(mktemp -d /tmp/quillmere-window-XXXXXX)"
common_settings=/var/.QuillMere/QuillMere.settings
app_pid=""

cleanup()
{
    local status=$?
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -f "$common_settings"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
rm -f "$common_settings"

# The design space and the default window: 2551 x 1028 shown at 0.55.
design_width=2551
editor_width=1403
editor_height=565

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# Normalised root-mean-square difference of two equally sized images, 0 (same) to 1.
difference()
{
    # compare's exit status says whether the images differ at all; only the measure matters here.
    { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -E 's/.*\((.*)\).*/\1/'
}

less_than()
{
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'
}

# Crops the screenshot to a control's design rectangle (x y w h), scaled into the editor on screen.
crop_design()
{
    local shot="$1" x="$2" y="$3" w="$4" h="$5" target="$6"
    local gx gy gw gh
    gx=$(awk -v v="$x" -v s="$scale" -v o="$editor_x" 'BEGIN { printf "%d", o + v * s + 0.5 }')
    gy=$(awk -v v="$y" -v s="$scale" -v o="$editor_y" 'BEGIN { printf "%d", o + v * s + 0.5 }')
    gw=$(awk -v v="$w" -v s="$scale" 'BEGIN { printf "%d", v * s }')
    gh=$(awk -v v="$h" -v s="$scale" 'BEGIN { printf "%d", v * s }')
    convert "$shot" -crop "${gw}x${gh}+${gx}+${gy}" +repage "$target"
}

# One frame of a two-frame strip, scaled to the size of an image it is compared with.
strip_frame()
{
    local strip="$1" frame="$2" like="$3" target="$4"
    local size
    size=$(identify -format "%wx%h" "$like")
    convert "$strip" -crop "100%x50%" +repage "$work/frames-%d.png"
    convert "$work/frames-$frame.png" -resize "${size}!" "$target"
}

# Which of a strip's two frames a cropped control is closer to.
closer_frame()
{
    local crop="$1" strip="$2"
    strip_frame "$strip" 0 "$crop" "$work/f0.png"
    strip_frame "$strip" 1 "$crop" "$work/f1.png"
    local d0 d1
    d0=$(difference "$crop" "$work/f0.png")
    d1=$(difference "$crop" "$work/f1.png")
    if less_than "$d0" "$d1"; then echo 0; else echo 1; fi
}

click_design()
{
    local x="$1" y="$2"
    local gx gy
    gx=$(awk -v v="$x" -v s="$scale" -v o="$editor_x" 'BEGIN { printf "%d", o + v * s }')
    gy=$(awk -v v="$y" -v s="$scale" -v o="$editor_y" 'BEGIN { printf "%d", o + v * s }')
    xdotool mousemove --sync "$gx" "$gy" click 1
}

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" >"$out/standalone.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name '^QuillMere$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no QuillMere window appeared"
sleep 2

eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(( (WIDTH - editor_width) / 2 ))
[ "$border" -ge 0 ] && [ "$border" -le 10 ] || fail "window is ${WIDTH} wide, not the default editor width plus a border"
editor_x=$(( X + border ))
editor_y=$(( Y + HEIGHT - border - editor_height ))
scale=$(awk -v w="$editor_width" -v d="$design_width" 'BEGIN { printf "%.10f", w / d }')

import -window root "$out/editor-window-before.png"

# The background picture, scaled to the default size, must match the screen in an area no control covers.
convert "$resources/images/background.png" -resize "${editor_width}x${editor_height}!" "$work/background.png"
crop_design "$out/editor-window-before.png" 2200 330 250 250 "$work/screen-area.png"
convert "$work/background.png" -crop "$(identify -format "%wx%h" "$work/screen-area.png")+$(awk -v s="$scale" 'BEGIN { printf "%d+%d", 2200 * s + 0.5, 330 * s + 0.5 }')" +repage "$work/background-area.png"
background_difference=$(difference "$work/screen-area.png" "$work/background-area.png")
echo "background difference: $background_difference"
less_than "$background_difference" 0.05 || fail "the editor is not on screen at ${editor_width} x ${editor_height}"

crop_design "$out/editor-window-before.png" 679 788 142 151 "$work/p1-before.png"
crop_design "$out/editor-window-before.png" 185 525 255 266 "$work/overdrive-before.png"
[ "$(closer_frame "$work/p1-before.png" "$resources/images/key_p1.png")" = 0 ] || fail "P1 key lit before the click"
[ "$(closer_frame "$work/overdrive-before.png" "$resources/images/switch_overdrive.png")" = 0 ] \
    || fail "OverDrive switch not at its starting position"

click_design $(( 679 + 71 )) $(( 788 + 75 ))
sleep 1
click_design $(( 185 + 127 )) $(( 525 + 133 ))
sleep 1

import -window root "$out/editor-window-after.png"
crop_design "$out/editor-window-after.png" 679 788 142 151 "$work/p1-after.png"
crop_design "$out/editor-window-after.png" 185 525 255 266 "$work/overdrive-after.png"
[ "$(closer_frame "$work/p1-after.png" "$resources/images/key_p1.png")" = 1 ] || fail "P1 key did not light"
[ "$(closer_frame "$work/overdrive-after.png" "$resources/images/switch_overdrive.png")" = 1 ] \
    || fail "OverDrive switch did not move"

kill -0 "$app_pid" 2>/dev/null || fail "the Standalone ended during the test"
echo "editor window: ${editor_width} x ${editor_height} at ${editor_x},${editor_y}; P1 lit and OverDrive switched"

#!/usr/bin/env bash
# The plug-in's main job: build it, install it where hosts look for it, and play a file through it.
#   scripts/play.sh [FILE]
# FILE is any audio file sox reads (WAV, FLAC, ...); without one, a short guitar-like riff generated
# here (plucked strings) is played. The file is converted to 48 kHz stereo 32-bit float, played
# through the installed LV2 plug-in in jalv on a JACK server with the dummy driver, and the output
# recorded with jack_rec lands in out/. Every process started here is stopped here.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

source_file=""
if [ $# -gt 1 ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
    echo "usage: scripts/play.sh [FILE]" >&2
    exit 2
elif [ $# -eq 1 ]; then
    source_file="$(realpath "$1")"
    [ -f "$source_file" ] || { echo "play.sh: no such file: $1" >&2; exit 2; }
fi

qm_install_packages "${QM_PACKAGES[@]}"
cd "$QM_ROOT"

build="${QM_BUILD_DIR:-build/release}"
qm_configure "$build" -DQM_BUILD_BENCH=OFF
cmake --build "$build" -j "$(qm_jobs)" --target QuillMere_VST3 QuillMere_LV2 QuillMere_Standalone qm_jack_file_player

artefacts="$build/QuillMere_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/QuillMere.vst3" "$HOME/.lv2/QuillMere.lv2"
cp -r "$artefacts/VST3/QuillMere.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/QuillMere.lv2" "$HOME/.lv2/"

media="$QM_ROOT/out"
mkdir -p "$media"
notes="$(mktemp -d /tmp/quillmere-play-XXXXXX)"
trap 'rm -rf "$notes"' EXIT

if [ -n "$source_file" ]; then
    # The JACK server runs at 48 kHz and the plug-in takes two channels: sox converts (a mono file
    # goes to both sides), with half a second of silence after it for the tails.
    name="$(basename "${source_file%.*}")"
    input="$media/$name-48k.wav"
    output="$media/$name-processed.wav"
    sox "$source_file" -e floating-point -b 32 "$input" rate -v 48000 channels 2 pad 0 0.5
else
    # A short riff of plucked notes, stereo, 48 kHz.
    input="$media/guitar.wav"
    output="$media/guitar-processed.wav"
    n=0
    for note in E2 G2 A2 E2 G2 B2 A2 A2; do
        n=$((n + 1))
        sox -n -r 48000 -c 1 -b 16 "$notes/$(printf %02d $n).wav" synth 0.45 pluck "$note" fade 0 0.45 0.1 gain -4
    done
    sox "$notes"/*.wav -c 2 "$input" remix 1 1 pad 0 0.5
fi
seconds="$(soxi -D "$input")"

bash scripts/jalv-render.sh "https://halvorsand.example/plugins/quillmere" \
    "$build/tests/hosts/qm_jack_file_player" "$input" "$output" \
    "$(awk -v s="$seconds" 'BEGIN { printf "%d", s + 2 }')" 16

echo "Input:      $input"
echo "Processed:  $output"
echo "VST3:       $HOME/.vst3/QuillMere.vst3 (built in $QM_ROOT/$artefacts/VST3)"
echo "LV2:        $HOME/.lv2/QuillMere.lv2 (built in $QM_ROOT/$artefacts/LV2)"
echo "Standalone: $QM_ROOT/$artefacts/Standalone/QuillMere"

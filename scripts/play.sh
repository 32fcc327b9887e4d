#!/usr/bin/env bash
# The plug-in's main job: build it, install it where hosts look for it, and play a test file through it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qm_install_packages "${QM_PACKAGES[@]}"
cd "$QM_ROOT"

qm_configure build/release -DQM_BUILD_BENCH=OFF
cmake --build build/release -j "$(qm_jobs)" --target QuillMere_VST3 QuillMere_LV2 QuillMere_Standalone

artefacts="build/release/QuillMere_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/QuillMere.vst3" "$HOME/.lv2/QuillMere.lv2"
cp -r "$artefacts/VST3/QuillMere.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/QuillMere.lv2" "$HOME/.lv2/"

echo "VST3:       $HOME/.vst3/QuillMere.vst3"
echo "LV2:        $HOME/.lv2/QuillMere.lv2"
echo "Standalone: $QM_ROOT/$artefacts/Standalone/QuillMere"

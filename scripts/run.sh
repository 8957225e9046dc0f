#!/usr/bin/env bash
# Sets up this machine, builds the plug-in and the command-line program in
# Release, installs the plug-in to ~/.vst3 and ~/.lv2, loads it the way a host does
# (printing what the host sees), and renders a demo through the engine: a
# generated 4 x 4 IR matrix and input, with the summary and the output's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEVIDOVE_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2 --target vevidove_VST3 vevidove_LV2 vevidove_probe vevidove_cli

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/vevidove.vst3"
cp -R "$build/vevidove_artefacts/Release/VST3/vevidove.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/vevidove.vst3"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/vevidove.lv2"
cp -R "$build/vevidove_artefacts/Release/LV2/vevidove.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.lv2/vevidove.lv2"

"$build/cli/vevidove_probe" "$HOME/.vst3/vevidove.vst3"

echo
"$build/cli/vevidove/vevidove" demo

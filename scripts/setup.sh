#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  juce-modules-source juce-tools
  libsndfile1-dev libfftw3-dev
  # SOFA matrix files (netCDF-4 on HDF5) and resampling IRs to the playing rate
  libnetcdf-dev libhdf5-dev libsoxr-dev
  # a real HRTF set for the tests: /usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa
  libmysofa1
  googletest libgtest-dev
  clang clang-14 libclang-rt-14-dev llvm-14
  xvfb xauth libx11-dev
  # real hosts of the tests: a JACK server (dummy backend), jalv for LV2, and the LV2 vocabularies
  jackd2 libjack-jackd2-dev jalv lv2-dev sordi
  # a headless PipeWire for the JACK client's tests: its libjack (pw-jack), session manager and a D-Bus session
  pipewire pipewire-bin pipewire-jack wireplumber dbus-daemon
  # a real DAW for the tests: Ardour's headless session tools (ardour7-lua, ardour7-export)
  ardour
  # pluginval's runtime libraries (scripts/validate.sh)
  libasound2 libfreetype6 libfontconfig1 libpng16-16 libjpeg62-turbo
  libflac12 libvorbisenc2 libvorbisfile3 libogg0
  libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libgl1
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages the launcher and its tests need, when any is missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsdl2-dev libimgui-dev libstb-dev libcurl4-openssl-dev libssl-dev librsvg2-dev
  libgtest-dev googletest
  fonts-inter fonts-comfortaa
  xvfb xauth zenity xdotool
  x11-utils
  python3 openssl ca-certificates
  clang libclang-rt-14-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

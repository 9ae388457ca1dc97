#!/usr/bin/env bash
# Installs the Debian 12 packages the launcher and its tests need, when any is missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsdl2-dev libimgui-dev libstb-dev libcurl4-openssl-dev libssl-dev librsvg2-dev
  libgtest-dev googletest
  fonts-inter locales
  xvfb xauth zenity xdotool
  x11-utils
  python3 openssl ca-certificates curl
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm may come with a Node.js build that is not Debian's; its own package is needed only without one.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The title font has no Debian package: npm brings it into a git-ignored cache beside the
# sources, from where the build embeds its TrueType files (assets/assets.cmake).
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FONT_CACHE="$ROOT/.cache/npm"
TITLE_FONT_DIR="$FONT_CACHE/node_modules/@expo-google-fonts/montserrat-alternates"
if [ ! -f "$TITLE_FONT_DIR/700Bold/MontserratAlternates_700Bold.ttf" ] ||
   [ ! -f "$TITLE_FONT_DIR/600SemiBold/MontserratAlternates_600SemiBold.ttf" ]; then
  echo "installing: @expo-google-fonts/montserrat-alternates 0.4.1"
  mkdir -p "$FONT_CACHE"
  npm install --prefix "$FONT_CACHE" --no-save --no-audit --no-fund --ignore-scripts --loglevel=error \
    @expo-google-fonts/montserrat-alternates@0.4.1 >/dev/null
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for what is asked:
#
#   install-deps.sh [--for run|test]
#       run: what the program's build and the trial (scripts/run.sh) need;
#       test (the default): all of that, and what the tests, the Windows build and its tests
#       under Wine, the sanitizer and fuzzing builds and the benchmarks need.
set -euo pipefail
purpose=test
while [ $# -gt 0 ]; do
  case "$1" in
    --for) purpose=${2:?--for needs run or test}; shift ;;
    --for=*) purpose=${1#--for=} ;;
    *) echo "install-deps.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
case "$purpose" in run | test) ;; *) echo "install-deps.sh: --for takes run or test, not $purpose" >&2; exit 2 ;; esac

# The build (the test framework too: the build files name the test programs), and what the trial
# runs: the stand-ins' Python, a hidden display when there is none, the folder chooser.
PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsdl2-dev libimgui-dev libstb-dev libcurl4-openssl-dev libssl-dev librsvg2-dev
  libgtest-dev googletest
  fonts-inter
  python3 ca-certificates
  xvfb zenity
)
if [ "$purpose" = test ]; then
  PACKAGES+=(
    locales xauth xdotool x11-utils   # the decimal-comma locale; keys and windows of the tests
    openssl curl                      # test certificates; the download benchmark's yardstick
    clang libclang-rt-14-dev          # fuzzing and the sanitizer runs
    g++-mingw-w64-x86-64-posix wine wine64  # the Windows build and its tests
  )
fi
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

# The Windows build compiles SDL2 and Dear ImGui from Debian's source packages (the versions the
# Linux build uses), fetched into the git-ignored cache through an apt configuration of its own
# with a source line for bookworm; the system's apt sources are left as they are.
[ "$purpose" = test ] || exit 0
SRC_CACHE="$ROOT/.cache/src"
if [ ! -f "$SRC_CACHE/libsdl2_2.26.5+dfsg.orig.tar.gz" ] || [ ! -f "$SRC_CACHE/imgui_1.86+ds.orig.tar.xz" ]; then
  echo "fetching: the libsdl2 and imgui source packages"
  APT_DIR="$ROOT/.cache/apt"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/archives/partial" "$APT_DIR/etc/sources.list.d" \
    "$APT_DIR/etc/preferences.d" "$SRC_CACHE"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$APT_DIR/etc/sources.list"
  cat >"$APT_DIR/apt.conf" <<CONF
Dir::State "$APT_DIR";
Dir::State::Lists "$APT_DIR/lists";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$APT_DIR";
Dir::Etc::SourceList "$APT_DIR/etc/sources.list";
Dir::Etc::SourceParts "$APT_DIR/etc/sources.list.d";
Dir::Etc::Preferences "$APT_DIR/etc/preferences";
Dir::Etc::PreferencesParts "$APT_DIR/etc/preferences.d";
Debug::NoLocking "true";
APT::Sandbox::User "$(id -un)";
CONF
  APT_CONFIG="$APT_DIR/apt.conf" apt-get update -qq
  (cd "$SRC_CACHE" && APT_CONFIG="$APT_DIR/apt.conf" apt-get source --download-only -qq libsdl2=2.26.5+dfsg-1 imgui=1.86+ds-1)
fi

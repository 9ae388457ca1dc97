#!/usr/bin/env bash
# Makes the launcher's release archive, dist/varnhollow-launcher-<version>-linux-x86_64.tar.gz:
# the program built in release mode (into build-release/) and its helpers, stripped, the fonts' licences, a desktop entry
# and the icon set (share/), and README.txt on the port files that must lie beside it.
# With --windows: dist/varnhollow-launcher-<version>-windows-x86_64.zip, "Varnhollow
# Launcher.exe" built in release mode (into build-win-release/, its icons drawn by
# build-release/), the licences of the fonts and of the libraries built into it, and README.txt.
#
#   package.sh [--windows] [--program FILE] [--out DIR]
#       --program packs an already built program instead of building one (the tests use it);
#       --out writes the archive into DIR instead of dist/.
set -euo pipefail

program="" out="" windows=""
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1 ;;
    --program) program=${2:?--program needs a file}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
# The options name paths from where the script was started.
[ -z "$program" ] || program=$(realpath "$program")
[ -z "$out" ] || { mkdir -p "$out"; out=$(realpath "$out"); }
cd "$(dirname "$0")/.."
out=${out:-dist}

VERSION=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }
NAME="varnhollow-launcher-$VERSION-linux-x86_64"
ICON_SIZES="16 20 24 32 40 48 64 96 128 256"

if [ -n "$windows" ]; then
  NAME="varnhollow-launcher-$VERSION-windows-x86_64"
  if [ -z "$program" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake -S . -B build-win-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DVRNHW_HOST_BUILD_DIR="$PWD/build-release" >/dev/null
    cmake --build build-win-release -j "$(nproc)" --target varnhollow-launcher
    program="build-win-release/Varnhollow Launcher.exe"
  fi
  [ -f "$program" ] || { echo "package.sh: no program at '$program'" >&2; exit 2; }
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  x86_64-w64-mingw32-strip -o "$stage/Varnhollow Launcher.exe" "$program"
  mkdir -p "$stage/licenses"
  cp assets/licenses/* "$stage/licenses/"
  # What the program carries of others' code, each under its own licence.
  SRC=.cache/src
  tar -xzOf "$SRC/libsdl2_2.26.5+dfsg.orig.tar.gz" SDL2-2.26.5/LICENSE.txt >"$stage/licenses/SDL2-LICENSE.txt"
  tar -xzOf "$SRC/libsdl2_2.26.5+dfsg.orig.tar.gz" SDL2-2.26.5/src/hidapi/LICENSE-bsd.txt \
    >"$stage/licenses/SDL2-hidapi-LICENSE-bsd.txt"
  tar -xJOf "$SRC/imgui_1.86+ds.orig.tar.xz" imgui-1.86/LICENSE.txt >"$stage/licenses/DearImGui-LICENSE.txt"
  cp /usr/share/doc/libstb-dev/copyright "$stage/licenses/stb-copyright.txt"
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64-runtime-copyright.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime-copyright.txt"
  # Windows line ends: the text is read with Notepad.
  sed 's/$/\r/' >"$stage/README.txt" <<EOF
Varnhollow Launcher $VERSION for Windows (x86_64)

The launcher is one part of a Varnhollow port release: it drives the port's tools and does
nothing on its own. Unpack this archive into the port's release folder, so that these lie
beside Varnhollow Launcher.exe:

  VERSION.txt              the port's version ("Varnhollow " and the version)
  tools\\setup.py           the builder; tools\\install_to.py, tools\\mods_code.py and
                           tools\\apply_update.py; tools\\disk_space.json
  deps\\python\\python.exe   the Python interpreter the tools run with (or name one in
                           VRNHW_PYTHON)

Without them the launcher shows "The launcher's files are missing".

The launcher keeps its settings (varnhollow-launcher.ini) and its log
(varnhollow-launcher.log) beside the program. licenses\\ holds the licences of the embedded
fonts and of the libraries built into the program.
EOF
  mkdir -p "$out"
  archive="$(realpath "$out")/$NAME.zip"
  rm -f "$archive"
  # Python's zip writer: the names in a fixed order, every file dated 1980-01-01.
  python3 - "$stage" "$archive" <<'PY'
import os, sys, zipfile
stage, archive = sys.argv[1], sys.argv[2]
names = []
for folder, _, files in os.walk(stage):
    names += [os.path.relpath(os.path.join(folder, f), stage) for f in files]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(names):
        info = zipfile.ZipInfo(name.replace(os.sep, "/"), (1980, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read())
PY
  echo "$archive"
  exit 0
fi


if [ -z "$program" ]; then
  bash scripts/install-deps.sh --for run
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release -j "$(nproc)" --target varnhollow-launcher
  program=build-release/varnhollow-launcher
fi
[ -f "$program" ] || { echo "package.sh: no program at '$program'" >&2; exit 2; }

stage=$(mktemp -d)
chmod 755 "$stage"
trap 'rm -rf "$stage"' EXIT
# Shipped without their symbols and debugging sections.
ship() {
  strip -o "$2" "$1"
  chmod 755 "$2"
}
ship "$program" "$stage/varnhollow-launcher"
# The helpers built beside it: the one that starts the tools' runs, and the one that makes the
# update check's and download's transfers.
for name in varnhollow-launcher-job varnhollow-launcher-http; do
  helper="$(dirname "$program")/$name"
  [ -f "$helper" ] || { echo "package.sh: no $name beside '$program'" >&2; exit 2; }
  ship "$helper" "$stage/$name"
done
mkdir -p "$stage/licenses" "$stage/share/applications"
cp assets/licenses/* "$stage/licenses/"
for n in $ICON_SIZES; do
  install -D -m 644 "assets/app_icon_$n.png" "$stage/share/icons/hicolor/${n}x$n/apps/varnhollow-launcher.png"
done
cat >"$stage/share/applications/varnhollow-launcher.desktop" <<'EOF'
[Desktop Entry]
Type=Application
Name=Varnhollow Launcher
Comment=Prepare, configure, update and start Varnhollow
Exec=varnhollow-launcher
Icon=varnhollow-launcher
Terminal=false
Categories=Game;
StartupWMClass=varnhollow-launcher
EOF
cat >"$stage/README.txt" <<EOF
Varnhollow Launcher $VERSION for Linux (x86_64)

The launcher is one part of a Varnhollow port release: it drives the port's tools and does
nothing on its own. Unpack this archive into the port's release folder, so that these lie
beside the program:

  VERSION.txt              the port's version ("Varnhollow " and the version)
  tools/setup.py           the builder; tools/install_to.py, tools/mods_code.py and
                           tools/apply_update.py; tools/disk_space.json
  deps/python/bin/python3  the Python interpreter the tools run with (or name one in
                           VRNHW_PYTHON)

Without them the launcher shows "The launcher's files are missing".

The launcher keeps its settings (varnhollow-launcher.ini) and its log
(varnhollow-launcher.log) beside the program. Its two helpers stay beside it too:
varnhollow-launcher-job, which starts the tools' runs for it, and varnhollow-launcher-http,
which makes the update check's and download's transfers in a process of its own.

The program needs these libraries of the system (Debian and Ubuntu package names in brackets):

  libSDL2-2.0.so.0         the window (libsdl2-2.0-0, SDL 2.26 or newer)
  libstdc++.so.6           (libstdc++6)
  libgcc_s.so.1            (libgcc-s1)
  libm.so.6, libc.so.6     (libc6)

and loads these when it first needs them; without one it starts all the same, says in its log
which library could not be loaded, and does without what it is for:

  libcrypto.so.3           the update's SHA-256 check (libssl3)
  librsvg-2.so.2           the icons at uncommon interface scales (librsvg2-2)

varnhollow-launcher-http needs libcurl.so.4 (libcurl4) and the libraries above of the C and
C++ run-time; without libcurl the launcher starts all the same, says so in its log, and finds
no update.

The folder chooser is zenity's (zenity), and links open through xdg-open (xdg-utils).

share/ holds a desktop entry and the icon set: copy share/applications and share/icons into
~/.local/share (or /usr/local/share), with the program's folder on PATH or the entry's Exec
line naming the program's full path. licenses/ holds the licences of the embedded fonts.
EOF

mkdir -p "$out"
archive="$(realpath "$out")/$NAME.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$archive" .
echo "$archive"

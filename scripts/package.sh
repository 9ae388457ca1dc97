#!/usr/bin/env bash
# Makes the launcher's release archive, dist/varnhollow-launcher-<version>-linux-x86_64.tar.gz:
# the program built in release mode (into build-release/), the fonts' licences, a desktop entry
# and the icon set (share/), and README.txt on the port files that must lie beside it.
#
#   package.sh [--program FILE] [--out DIR]
#       --program packs an already built program instead of building one (the tests use it);
#       --out writes the archive into DIR instead of dist/.
set -euo pipefail

program="" out=""
while [ $# -gt 0 ]; do
  case "$1" in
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

if [ -z "$program" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release -j "$(nproc)" --target varnhollow-launcher
  program=build-release/varnhollow-launcher
fi
[ -f "$program" ] || { echo "package.sh: no program at '$program'" >&2; exit 2; }

stage=$(mktemp -d)
chmod 755 "$stage"
trap 'rm -rf "$stage"' EXIT
install -m 755 "$program" "$stage/varnhollow-launcher"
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
(varnhollow-launcher.log) beside the program.

The program needs these libraries of the system (Debian and Ubuntu package names in brackets):

  libSDL2-2.0.so.0         the window (libsdl2-2.0-0, SDL 2.26 or newer)
  libstdc++.so.6           (libstdc++6)
  libgcc_s.so.1            (libgcc-s1)
  libm.so.6, libc.so.6     (libc6)

and loads these when it first needs them; without one it starts all the same, says in its log
which library could not be loaded, and does without what it is for:

  libcurl.so.4             the update check and download (libcurl4)
  libcrypto.so.3           the update's SHA-256 check (libssl3)
  librsvg-2.so.2           the icons at uncommon interface scales (librsvg2-2)

The folder chooser is zenity's (zenity), and links open through xdg-open (xdg-utils).

share/ holds a desktop entry and the icon set: copy share/applications and share/icons into
~/.local/share (or /usr/local/share), with the program's folder on PATH or the entry's Exec
line naming the program's full path. licenses/ holds the licences of the embedded fonts.
EOF

mkdir -p "$out"
archive="$(realpath "$out")/$NAME.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$archive" .
echo "$archive"

#!/usr/bin/env bash
# Builds the Windows test program, the Windows launcher, "Varnhollow Launcher.exe", and the
# Windows stand-ins (the interpreter that runs the stand-in tools, the game) with mingw-w64
# (cmake/mingw-w64.cmake) into build-win/ (or $WIN_BUILD_DIR) and runs them under Wine, in a Wine
# prefix of its own made afresh under that folder: first the test program, then
# tests/windows/program_test.py, which compares the launcher's pictures with those of the Linux
# program in $BUILD_DIR (build/ by default; the Windows build takes its icons from there, and what
# it needs of it is built first when it is missing) and drives its window along the whole road.
# The stand-in releases service runs here on the Linux side: plainly, with a certificate
# for "localhost" from a test authority that the prefix is made to trust, and with a certificate
# nobody trusts. Wine needs a display for the window tests: test.sh runs this on its Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
HOST_BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")
for tool in x86_64-w64-mingw32-g++-posix wine; do
  command -v "$tool" >/dev/null ||
    { echo "windows tests: $tool is missing; run bash scripts/install-deps.sh first" >&2; exit 1; }
done
# The Windows build takes its icons from the Linux build, and the program's pictures are compared
# with the Linux program's: on a fresh clone there is no Linux build yet, so its parts are made
# here first.
if [ ! -f "$HOST_BUILD_DIR/CMakeCache.txt" ] || [ ! -x "$HOST_BUILD_DIR/varnhollow-launcher" ]; then
  echo "windows tests: no Linux build in $HOST_BUILD_DIR; making the parts the Windows tests need"
  BUILD_DIR="$HOST_BUILD_DIR" bash scripts/build.sh baked_icons_every_scale varnhollow-launcher ||
    { echo "windows tests: the Linux build failed; run bash scripts/install-deps.sh, then bash scripts/build.sh" >&2
      exit 1; }
fi
cmake -S . -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRNHW_HOST_BUILD_DIR="$HOST_BUILD_DIR" >/dev/null
cmake --build "$WIN_BUILD_DIR" -j "$(nproc)" --target windows_tests varnhollow-launcher standin_python standin_game

WORK=$(realpath "$WIN_BUILD_DIR")/wine-run
rm -rf "$WORK"
mkdir -p "$WORK/files" "$WORK/tls" "$WORK/prefix"
export WINEPREFIX="$WORK/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
EXE=$(realpath "$WIN_BUILD_DIR")/windows_tests.exe

SERVERS=()
cleanup() {
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The certificates: a test authority, a server certificate for "localhost" signed by it, and a
# self-signed one for "localhost" that is never trusted.
# The signatures on certificates are checked by Wine's crypt32, and Wine 8 takes an ECDSA signature
# whose r or s is shorter than 32 bytes for a wrong one: about one fresh P-256 signature in 128,
# so that now and then a run would find the trusted server untrusted (12157 for every https
# request). An RSA signature always has its key's length, so the two keys that sign are RSA. The
# server's own key only signs the TLS handshake, which GnuTLS checks, and stays EC.
(
  cd "$WORK/tls"
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' >ext.cnf
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem \
    -days 2 -subj /CN=Varnhollow-Test-CA -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
    -subj /CN=localhost
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile ext.cnf
  openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key \
    -out untrusted.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost
) >"$WORK/tls/openssl.log" 2>&1

# Each server prints its port as its first line (started in this shell, so that the clean-up
# knows it).
start_service() {
  local out=$1
  shift
  python3 tests/standins/releases_service.py --releases "$WORK/files/releases.json" --files "$WORK/files" "$@" \
    >"$out" &
  SERVERS+=($!)
}
port_of() {
  for _ in $(seq 300); do [ -s "$1" ] && break; sleep 0.1; done
  head -n1 "$1"
}
start_service "$WORK/http.port"
start_service "$WORK/https.port" --https "$WORK/tls/server.pem" "$WORK/tls/server.key"
start_service "$WORK/untrusted.port" --https "$WORK/tls/untrusted.pem" "$WORK/tls/untrusted.key"
HTTP_PORT=$(port_of "$WORK/http.port")
HTTPS_PORT=$(port_of "$WORK/https.port")
UNTRUSTED_PORT=$(port_of "$WORK/untrusted.port")

start=$(date +%s%N)
wineserver -p
wine wineboot -i >"$WORK/wineboot.log" 2>&1
echo "windows tests: the Wine prefix took $((($(date +%s%N) - start) / 1000000)) ms to set up"

# Drive Z: is the Linux root in every prefix.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
wine "$EXE" --trust-ca "$(winpath "$WORK/tls/ca.pem")" ||
  { echo "windows tests: the test authority could not be trusted in the prefix" >&2; exit 1; }

export VRNHW_WIN_HTTP_PORT=$HTTP_PORT VRNHW_WIN_HTTPS_PORT=$HTTPS_PORT VRNHW_WIN_UNTRUSTED_PORT=$UNTRUSTED_PORT
# The machine's processor count, which the program must see too.
VRNHW_WIN_HOST_CPUS=$(getconf _NPROCESSORS_ONLN)
export VRNHW_WIN_HOST_CPUS
VRNHW_WIN_FILES=$(winpath "$WORK/files")
export VRNHW_WIN_FILES
# A hung test must not hold CI to its own limit: the whole program gets ten minutes.
RC=0
timeout 600 wine "$EXE" --gtest_color=no "$@" 2>&1 | tr -d '\r' || RC=$?
# Wine takes the user's interface language from the desktop's, which no Windows program can set
# for another: the language test again under a Russian and a Ukrainian desktop.
if [ $# -eq 0 ]; then
  for desktop in ru_RU.UTF-8 uk_UA.UTF-8; do
    LC_ALL=$desktop LANG=$desktop timeout 600 wine "$EXE" --gtest_color=no \
      --gtest_filter='Win32Facts.TheSystemLanguageIsTheFirstPreferredOnes' 2>&1 | tr -d '\r' || RC=$?
  done
fi
# The launcher itself, against the Linux program; a filter for the test program skips it.
if [ $# -eq 0 ]; then
  timeout 1200 python3 tests/windows/program_test.py --linux "$HOST_BUILD_DIR/varnhollow-launcher" \
    --windows "$(realpath "$WIN_BUILD_DIR")/Varnhollow Launcher.exe" --helper "$EXE" \
    --standins "$(realpath "$WIN_BUILD_DIR")/standins" --work "$WORK/program" || RC=$?
fi
exit "$RC"

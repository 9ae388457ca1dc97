#!/usr/bin/env bash
# Lays out a trial launcher root and starts the launcher in it, so that the whole road can be
# walked without the port's real tools or a game copy:
#
#   trial.sh --program FILE [--dir DIR] [--fresh] [--no-update] [-- launcher arguments]
#
# DIR (default build/trial) gets a copy of the program, a VERSION.txt, tools/ with the stand-in
# builder, install, mods and update tools and the stand-in game from tests/standins (test
# fixtures, not the port's tools), tools/disk_space.json, a small extracted game copy in
# DIR/game-copy that the stand-in builder accepts, a mods folder with a few mods, and launcher
# settings that remember the game copy. A second run keeps what is there (settings, the built
# game, an installed update) and only refreshes the program and the stand-ins; --fresh starts
# over. Unless --no-update is given, the stand-in releases service runs on 127.0.0.1 for as
# long as the launcher does (a restart after an update included), offering a newer release of
# the trial. The stand-ins run at a human pace; the VRNHW_STANDIN_* variables, when set, win.
set -euo pipefail

program="" dir="" fresh=0 update=1
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=${2:?--program needs a file}; shift ;;
    --dir) dir=${2:?--dir needs a folder}; shift ;;
    --fresh) fresh=1 ;;
    --no-update) update=0 ;;
    --) shift; break ;;
    *) echo "trial.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -f "$program" ] || { echo "trial.sh: no program at '$program'" >&2; exit 2; }
# The options name paths from where the script was started.
program=$(realpath "$program")
[ -z "$dir" ] || { mkdir -p "$dir"; dir=$(realpath "$dir"); }
cd "$(dirname "$0")/.."
if [ -z "$dir" ]; then
  mkdir -p build/trial
  dir=$(realpath build/trial)
fi
MARK="$dir/.varnhollow-trial"

# The launchers of this trial still running (its restart after an update included), one process
# id a line; running_here says whether there is one.
launchers_here() {
  local p
  for p in /proc/[0-9]*; do
    [ "$p/exe" -ef "$dir/varnhollow-launcher" ] 2>/dev/null && echo "${p#/proc/}"
  done
  return 0
}
running_here() { [ -n "$(launchers_here)" ]; }
# A trial that runs is left as it is: its program, its stand-ins and its releases service stay.
# The launcher started again only raises the running one's window.
if [ -f "$MARK" ] && running_here; then
  if [ "$fresh" = 1 ]; then
    echo "trial.sh: a launcher runs in $dir; close it before starting the trial over" >&2
    exit 2
  fi
  echo "trial: a launcher already runs in $dir; raising its window and leaving the trial as it is"
  unset VRNHW_ROOT
  exec "$dir/varnhollow-launcher" "$@"
fi

# Only a folder this script made is ever emptied.
if [ "$fresh" = 1 ] && [ -n "$(ls -A "$dir")" ]; then
  [ -f "$MARK" ] || { echo "trial.sh: $dir is not a trial folder; not removing it" >&2; exit 2; }
  find "$dir" -mindepth 1 -delete
fi
if [ ! -f "$MARK" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "trial.sh: $dir is not empty and not a trial folder" >&2
  exit 2
fi
touch "$MARK"

VERSION=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor _ <<<"$VERSION"
NEWER="$major.$((minor + 1)).0"
PYTHON=${VRNHW_PYTHON:-$(python3 -c 'import sys; print(sys.executable)')}

# The program and the stand-ins, refreshed at every run.
install -m 755 "$program" "$dir/varnhollow-launcher"
# The helpers, when the program has them beside it: the one that starts the tools' runs
# (without, the launcher forks its runs itself) and the one that makes the transfers (without,
# the update check finds nobody).
for name in varnhollow-launcher-job varnhollow-launcher-http; do
  helper="$(dirname "$program")/$name"
  [ ! -f "$helper" ] || install -m 755 "$helper" "$dir/$name"
done
mkdir -p "$dir/tools"
install -m 755 tests/standins/tools/*.py tests/standins/Varnhollow.exe "$dir/tools/"

# What a release folder holds, written once.
[ -f "$dir/VERSION.txt" ] || printf 'Varnhollow %s\n' "$VERSION" >"$dir/VERSION.txt"
[ -f "$dir/tools/disk_space.json" ] ||
  printf '{"build_gb": 1, "copy_gb": 0.1, "deck_gb": 0.5}\n' >"$dir/tools/disk_space.json"
GAME="$dir/game-copy"
if [ ! -d "$GAME" ]; then
  mkdir -p "$GAME/exefs" "$GAME/romfs"
  printf 'WOTM trial game code\n' >"$GAME/exefs/main"
  printf '1.4.3\n' >"$GAME/romfs/version.txt"
fi
if [ ! -d "$dir/mods" ]; then
  mkdir -p "$dir/mods/Brighter Lanterns/romfs/gfx" "$dir/mods/Swift Skiffs/exefs" \
           "$dir/mods/Mire Tweaks/cheats" "$dir/mods/Mire Tweaks/romfs/gfx"
  printf 'lantern\n' >"$dir/mods/Brighter Lanterns/romfs/gfx/lantern.tex"
  printf 'new\n' >"$dir/mods/Brighter Lanterns/romfs/gfx/new_glow.tex"
  printf 'PATCH\n' >"$dir/mods/Swift Skiffs/exefs/speed.ips"
  printf 'master Enable cheats\ncode Endless lamp oil\ndata Start with 999 coins\nkeys Slow time (hold L)\n' \
    >"$dir/mods/Mire Tweaks/cheats/tweaks.txt"
  printf 'lantern\n' >"$dir/mods/Mire Tweaks/romfs/gfx/lantern.tex"
fi
[ -f "$dir/varnhollow-launcher.ini" ] || printf 'dump=%s\n' "$GAME" >"$dir/varnhollow-launcher.ini"
# An offer that an earlier run remembered names the address of that run's releases service, which
# is gone: the launcher would offer it (without a service at all under --no-update) and its
# download fail. This run's service, if any, offers it again.
sed -i '/^update_\(version\|name\|url\|sha256\|size\|page\)=/d' "$dir/varnhollow-launcher.ini"

export VRNHW_PYTHON="$PYTHON"
export VRNHW_STANDIN_DELAY=${VRNHW_STANDIN_DELAY-0.6}
export VRNHW_STANDIN_SETUP_MODE=${VRNHW_STANDIN_SETUP_MODE-ask}
unset VRNHW_ROOT

# The newer release: the trial's program and stand-ins with the next version's VERSION.txt.
SERVICE_PID=""
stop_service() {
  if [ -n "$SERVICE_PID" ]; then
    kill "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  SERVICE_PID=""
}
trap stop_service EXIT
# Ctrl+C (or a termination request) ends the trial's launcher too: after an update the running
# one is the restarted launcher, which is no child of this script and beyond the terminal's reach.
# Each closes as on its own close request; the service stops once they have gone.
interrupted() {
  local pid
  for pid in $(launchers_here); do kill -TERM "$pid" 2>/dev/null || true; done
  while running_here; do sleep 0.2; done
  exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
if [ "$update" = 1 ]; then
  REL="$dir/.releases"
  rm -rf "$REL"
  mkdir -p "$REL"
  "$PYTHON" - "$REL" "$dir" "$NEWER" <<'EOF'
import hashlib, json, os, sys, zipfile
rel, root, version = sys.argv[1:4]
name = "Varnhollow-%s-linux-x86_64.zip" % version
with zipfile.ZipFile(os.path.join(rel, name), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("VERSION.txt", "Varnhollow %s\n" % version)
    files = ["varnhollow-launcher"] + ["tools/" + n for n in sorted(os.listdir(os.path.join(root, "tools")))
                                       if n.endswith(".py") or n == "Varnhollow.exe"]
    for f in files:
        info = zipfile.ZipInfo(f)
        info.external_attr = 0o755 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(root, f), "rb") as src:
            z.writestr(info, src.read())
data = open(os.path.join(rel, name), "rb").read()
release = {"tag_name": "v" + version, "draft": False, "prerelease": False,
           "html_url": "{base}/releases/v" + version,
           "assets": [{"name": name, "size": len(data), "browser_download_url": "{base}/files/" + name,
                       "digest": "sha256:" + hashlib.sha256(data).hexdigest()}]}
with open(os.path.join(rel, "releases.json"), "w") as f:
    json.dump([release], f)
EOF
  "$PYTHON" -u tests/standins/releases_service.py --releases "$REL/releases.json" --files "$REL" >"$REL/port" &
  SERVICE_PID=$!
  for _ in $(seq 100); do [ -s "$REL/port" ] && break; sleep 0.05; done
  [ -s "$REL/port" ] || { echo "trial.sh: the stand-in releases service did not start" >&2; exit 1; }
  export VRNHW_UPDATE_API="http://127.0.0.1:$(head -n1 "$REL/port")"
  echo "trial: release $NEWER offered by the stand-in releases service at $VRNHW_UPDATE_API"
else
  # Nobody listens there: the trial never asks the real releases service.
  export VRNHW_UPDATE_API="http://127.0.0.1:9"
fi

echo "trial: launcher root $dir, game copy $GAME"
code=0
"$dir/varnhollow-launcher" "$@" || code=$?

# After an update the launcher has started itself again; the service stays for that instance.
while running_here; do sleep 0.5; done
exit "$code"

# Sourced by the scripts that need a display: start_xvfb FIRST LAST starts Xvfb on the first free
# display number in that range, exports DISPLAY, sets XVFB_PID and waits for its socket.
# XVFB_RUN names a command to start it through (setsid: out of reach of the terminal's Ctrl+C).
start_xvfb() {
  XVFB_PID=""
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    ${XVFB_RUN:-} Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    break
  done
  [ -n "$XVFB_PID" ] || return 1
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
}

# Sourced by the scripts that need a display: start_xvfb FIRST LAST starts Xvfb on the first free
# display number in that range, exports DISPLAY, sets XVFB_PID and waits for its socket.
# XVFB_RUN names a command to start it through (setsid: out of reach of the terminal's Ctrl+C).
start_xvfb() {
  XVFB_PID=""
  local n pid
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    # -noreset: a server whose last client leaves resets itself, turning away the clients
    # that come meanwhile (the next test's launcher).
    ${XVFB_RUN:-} Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    # The display is ours once its lock names our Xvfb and its socket is there. When another
    # start took the number in the meantime, ours ends, and the next number is tried.
    for _ in $(seq 300); do
      if [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$pid" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
        XVFB_PID=$pid
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  return 1
}

# Sourced by the scripts: start_private_xvfb starts an Xvfb on the first free display number,
# exports DISPLAY and stops the server when the calling script exits. Its screen is large enough
# for the launcher window at 150 % without scaling its layout down (the window tests' 150 % cases);
# smaller screens have tests of their own (tests/launcher_screens).
. "$(dirname "${BASH_SOURCE[0]}")/exit-hooks.sh"
start_private_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 2560x1440x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    LUMVIK_XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$LUMVIK_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    # two scripts starting together may race for one number: the lock names the winner's pid
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$LUMVIK_XVFB_PID" 2>/dev/null &&
       [ "$(tr -d ' ' < "/tmp/.X$n-lock" 2>/dev/null)" = "$LUMVIK_XVFB_PID" ]; then
      export DISPLAY=":$n"
      lumvik_on_exit 'kill "$LUMVIK_XVFB_PID" 2>/dev/null || true'
      return 0
    fi
    kill "$LUMVIK_XVFB_PID" 2>/dev/null || true
  done
  echo "xvfb: no free display for a private X server" >&2
  return 1
}

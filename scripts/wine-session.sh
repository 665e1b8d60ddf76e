# Sourced by the scripts: start_wine_session BUILD gives this script run a Wine prefix and a
# wineserver of its own, a copy of a template prefix made once per build, and exports it
# (LUMVIK_WINE_SESSION, WINEPREFIX). Runs side by side (tests, demo, benchmarks) then never stop
# each other's programs. The run's server is stopped and its copy removed when the script exits.
# Every stop of a server is written to BUILD/wineserver-kills.log with its time and reason.
. "$(dirname "${BASH_SOURCE[0]}")/exit-hooks.sh"
LUMVIK_WINESERVER=/usr/lib/wine/wineserver
LUMVIK_WINE_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../cmake/wine" && pwd)

# wine_session_kill PREFIX REASON: ends the server of PREFIX and all its programs, if one runs.
wine_session_kill() {
  if WINEPREFIX=$1 "$LUMVIK_WINESERVER" -k 2>/dev/null; then
    echo "$(date -u +%FT%T.%3NZ) wineserver -k $1: $2" >>"$LUMVIK_WINE_KILL_LOG"
    WINEPREFIX=$1 timeout 20 "$LUMVIK_WINESERVER" -w 2>/dev/null || true
  fi
}

# The template: a prefix set up by setup-prefix.sh, its set-up server ended (so its registry is
# on disk) and nothing running in it; remade when the set-up script changes.
make_wine_template() {
  local template=$1 build=$2 stamp=$3
  rm -rf "$template"
  mkdir -p "$template"
  (
    export WINEPREFIX=$template TEST_CA_PEM=$build/test-ca/ca.pem
    "$LUMVIK_WINESERVER" -p </dev/null >/dev/null 2>&1
    "$LUMVIK_WINE_SCRIPTS/setup-prefix.sh" </dev/null >"$template/setup.log" 2>&1
  ) 9>&-
  local rc=$?
  wine_session_kill "$template" "the template's set-up is over (pid $$)"
  if [ "$rc" -ne 0 ]; then
    echo "wine-session: could not set up the prefix template, see $template/setup.log" >&2
    return 1
  fi
  echo "$stamp" >"$template/.setup-stamp"
  touch "$template/.setup-done"
  echo "$stamp" >"$template/.template-stamp"
}

# A copy of the template in a second: Wine's own program files (nine tenths of its 700 MB, never
# written to after the set-up) are hard links; every other file, the registry first, is copied.
copy_wine_template() {
  mkdir -p "$2" &&
    (cd "$1" && find . -type f ! \( -name '*.dll' -o -name '*.exe' -o -name '*.nls' -o -name '*.sys' \
                                    -o -name '*.drv' -o -name '*.ttf' \) -print0 |
       tar --null -T - -cf - | tar -C "$2" -xf -) &&
    cp -al -n "$1/." "$2/"
}

# The copies of runs that ended without stopping their server (killed scripts).
end_abandoned_sessions() {
  local dir owner
  for dir in "$1"/run-*; do
    [ -d "$dir" ] || continue
    owner=${dir##*/run-}
    kill -0 "$owner" 2>/dev/null && continue
    wine_session_kill "$dir" "its run (pid $owner) is gone"
    rm -rf "$dir"
  done
}

start_wine_session() {
  local build=$1
  local template=$build/wineprefix-template sessions=$build/wine-sessions stamp
  LUMVIK_WINE_KILL_LOG=$build/wineserver-kills.log
  stamp=$(cksum <"$LUMVIK_WINE_SCRIPTS/setup-prefix.sh")
  mkdir -p "$sessions"
  (
    flock 9
    [ "$(cat "$template/.template-stamp" 2>/dev/null)" = "$stamp" ] ||
      make_wine_template "$template" "$build" "$stamp"
    end_abandoned_sessions "$sessions"
  ) 9>"$build/wineprefix-template.lock" || return 1
  LUMVIK_WINE_SESSION=$sessions/run-$$
  rm -rf "$LUMVIK_WINE_SESSION"
  copy_wine_template "$template" "$LUMVIK_WINE_SESSION"
  export LUMVIK_WINE_SESSION WINEPREFIX=$LUMVIK_WINE_SESSION
  lumvik_on_exit stop_wine_session
}

stop_wine_session() {
  [ -n "${LUMVIK_WINE_SESSION:-}" ] || return 0
  wine_session_kill "$LUMVIK_WINE_SESSION" "the end of its run (pid $$)"
  rm -rf "$LUMVIK_WINE_SESSION"
}

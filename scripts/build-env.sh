# Sourced by the scripts after a build: the environment the suites and benchmarks expect of a
# build folder, and the Python the build was configured with (LUMVIK_PYTHON in its cache).
use_build_env() {
  build=${LUMVIK_BUILD_DIR:-$top/build}
  export LUMVIK_BUILD="$build" LUMVIK_BIN="$build/bin" WINEPREFIX="${LUMVIK_WINE_SESSION:-$build/wineprefix}"
  export LUMVIK_WINE_RUN="$build/wine-run"
  python=$(sed -n 's/^LUMVIK_PYTHON:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ -n "$python" ] || { echo "no LUMVIK_PYTHON in $build/CMakeCache.txt" >&2; return 1; }
}

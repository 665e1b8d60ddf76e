# Sourced by the scripts: lumvik_on_exit CMD runs CMD when the calling script exits; the command
# added last runs first, so what was started last is stopped first.
lumvik_on_exit() {
  LUMVIK_EXIT_HOOKS="$1${LUMVIK_EXIT_HOOKS:+; $LUMVIK_EXIT_HOOKS}"
  trap 'eval "$LUMVIK_EXIT_HOOKS"' EXIT
}

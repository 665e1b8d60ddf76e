#!/bin/sh
# Runs the link tests of the self-updater's unit program with a folder symlink made on the
# Linux side (Wine can make no link itself): <prefix>/drive_c/lumvik-tests/<name>/{target,link}.
# Usage: link_fixture.sh <wine-run> <test program> <wine prefix> (a script run's own prefix,
# LUMVIK_WINE_SESSION, comes first)
set -eu
wine_run=$1 program=$2 prefix=${LUMVIK_WINE_SESSION:-$3}
"$wine_run" "$program" --gtest_list_tests >/dev/null  # the prefix exists from here on
name=selfupdate-links-$$
fixture=$prefix/drive_c/lumvik-tests/$name
rm -rf "$fixture"
mkdir -p "$fixture/target"
echo keep >"$fixture/target/keep.txt"
echo sibling >"$fixture/sibling.txt"
ln -s "$fixture/target" "$fixture/link"
rc=0
LUMVIK_LINK_FIXTURE="C:\\lumvik-tests\\$name" "$wine_run" "$program" --gtest_filter='Links.*' || rc=$?
rm -rf "$fixture"
exit $rc

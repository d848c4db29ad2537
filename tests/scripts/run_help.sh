#!/usr/bin/env bash
# scripts/run --help lists every program with its whole description, and
# builds nothing to do so.
# usage: run_help.sh SOURCE_ROOT
set -u
root=$1
out=$(ZV_BUILD_DIR=/nonexistent/never-built "$root/scripts/run" --help 2>&1)
code=$?
echo "$out"
[[ $code -eq 0 ]] || { echo "expected exit 0, got $code"; exit 1; }
# The last words of a description that spans several comment lines are shown too.
last=$(awk 'index($0, "//") != 1 { if (s) exit; next } { s = 1; l = $0 } END { print l }' "$root/sim/bin/vline.cpp" |
       sed 's|^// *||' | awk '{ print $NF }')
grep -q -- "$last" <<<"$out" || { echo "the description of vline is cut before '$last'"; exit 1; }
[[ ! -e /nonexistent/never-built ]] || { echo "--help built something"; exit 1; }
echo "passed"

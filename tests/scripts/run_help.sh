#!/usr/bin/env bash
# scripts/run --help lists, under two headings, the programs whose windows
# exist and every simulator of sim/bin, each with what it does for its user in
# one or two lines, no line past 80 columns; and it builds nothing to do so.
# usage: run_help.sh SOURCE_ROOT
set -u
root=$1
out=$(ZV_BUILD_DIR=/nonexistent/never-built "$root/scripts/run" --help 2>&1)
code=$?
echo "$out"
fail() { echo "$1"; exit 1; }
[[ $code -eq 0 ]] || fail "expected exit 0, got $code"
[[ ! -e /nonexistent/never-built ]] || fail "--help built something"
long=$(awk 'length($0) > 80' <<<"$out")
[[ -z "$long" ]] || fail "lines past 80 columns: $long"
programs=$(sed -n '/^Programs:$/,/^Simulators:$/p' <<<"$out")
simulators=$(sed -n '/^Simulators:$/,$p' <<<"$out")
[[ -n "$programs" && -n "$simulators" ]] || fail "no headings Programs: and Simulators:"
# An entry is "  NAME  text", its second line (if any) indented under the text.
lines_of() { awk -v n="$2" '$1 == n && /^  [^ ]/ { on = 1; c = 1; next } on && /^             [^ ]/ { c++; next } on { exit } END { print on ? c : 0 }' <<<"$1"; }
for p in benchrun burnix romsmith scribbet; do
  [[ -f "$root/$p/ui/CMakeLists.txt" ]] || continue
  c=$(lines_of "$programs" "$p")
  [[ $c -ge 1 && $c -le 2 ]] || fail "program $p: $c lines (expected one or two)"
done
for f in "$root"/sim/bin/*.cpp; do
  s=$(basename "$f" .cpp)
  c=$(lines_of "$simulators" "$s")
  [[ $c -ge 1 && $c -le 2 ]] || fail "simulator $s: $c lines (expected one or two)"
done
! grep -q "no description" <<<"$out" || fail "an entry has no description"
echo "passed"

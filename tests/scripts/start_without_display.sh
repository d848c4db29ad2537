#!/usr/bin/env bash
# A desktop program started without any display says what it needs and exits
# 2, instead of Qt's abort and core dump; `--help` prints its usage line.
# usage: start_without_display.sh PROGRAM_PATH
set -u
program=$1
name=$(basename "$program")
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || { echo "expected exit 2, got $code"; exit 1; }
grep -q "^$name: no display" <<<"$out" || { echo "no message naming the missing display"; exit 1; }
grep -q "QT_QPA_PLATFORM=offscreen" <<<"$out" || { echo "the offscreen platform is not named"; exit 1; }
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>&1)
code=$?
[[ $code -eq 0 ]] || { echo "--help: expected exit 0, got $code"; exit 1; }
grep -q "^usage: $name" <<<"$help" || { echo "--help prints no usage line"; exit 1; }
echo "passed"

#!/usr/bin/env bash
# A desktop program given ZV_SYSFS_ROOT or ZV_DEV_ROOT naming no folder says
# which variable and path, in one line, and exits 2 before any window.
# usage: serial_roots_refused.sh PROGRAM_PATH
set -u
program=$1
name=$(basename "$program")
missing=/nonexistent/zv-serial-root
for variable in ZV_SYSFS_ROOT ZV_DEV_ROOT; do
  out=$(env QT_QPA_PLATFORM=offscreen "$variable=$missing" "$program" 2>&1)
  code=$?
  echo "$out"
  [[ $code -eq 2 ]] || { echo "$variable: expected exit 2, got $code"; exit 1; }
  [[ "$out" == "$name: $variable names no folder: $missing" ]] || { echo "$variable: not the one line expected"; exit 1; }
done
echo "passed"

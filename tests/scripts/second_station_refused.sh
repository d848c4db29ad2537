#!/usr/bin/env bash
# benchrun as an operator starts it twice with one settings folder: while the
# first runs, the second says which settings folder is taken (and its own
# settings file there) and how to run a second station, in two lines, and
# exits 2 before any window; the first runs
# on. A station killed with SIGKILL leaves the folder to the next one. A
# station's start is done once it catches SIGTERM; its lock on the settings
# folder is looked up then, so a station that holds none fails at once.
# usage: second_station_refused.sh BENCHRUN_PATH
set -u
program=$1
config=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$config"' EXIT
fail() { echo "$1"; exit 1; }
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$config
settings=$config/ZVKM

# Whether the station catches SIGTERM: it sets up its signal handling once
# its lock is taken and its window made, so its start is done.
catches_sigterm() {
  local caught
  caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $caught ]] && (( 0x$caught & (1 << 14) ))
}

# Starts a station in the background, waits until its start is done, then
# checks, without touching the lock itself, that the kernel's lock table
# lists the station's lock on its settings folder.
start_first() {
  "$program" >"$config/first.out" 2>&1 &
  pid=$!
  for _ in $(seq 2400); do
    catches_sigterm "$pid" && break
    kill -0 "$pid" 2>/dev/null || { cat "$config/first.out"; fail "the first station ended"; }
    sleep 0.05
  done
  catches_sigterm "$pid" || fail "the first station never set up its signal handling"
  [[ -d $settings ]] || fail "the first station runs, but its settings folder $settings does not stand"
  local inode
  inode=$(stat -c %i "$settings")
  grep -Eq "^[0-9]+: FLOCK +ADVISORY +WRITE +$pid +[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks ||
    fail "the first station runs, but /proc/locks lists no lock of process $pid on $settings (inode $inode)"
}

start_first
out=$("$program" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "the second station: expected exit 2, got $code"
expected="benchrun: another station runs on the settings folder $config/ZVKM (this station's settings file $config/ZVKM/Benchrun2.ini)
benchrun: A second station needs a settings folder of its own: start it with XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun)."
# Qt may add a warning of its own (XDG_RUNTIME_DIR) before them.
[[ "$(grep '^benchrun: ' <<<"$out")" == "$expected" ]] || fail "not the two lines expected"
kill -0 "$pid" 2>/dev/null || fail "the first station ended"
kill -KILL "$pid"
wait "$pid" 2>/dev/null

# The folder of a killed station is free: the next one takes its lock.
start_first
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
echo "passed"

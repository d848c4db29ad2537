#!/usr/bin/env bash
# vstation: --help explains it; a rate that is no serial rate is refused with
# exit 2; settings already in its folder are kept (exit 2, named) unless
# --force; a folder it cannot make ends it with the reason and exit 1.
# usage: vstation_keeps_its_files.sh VSTATION_PATH
set -u
vstation=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "$1"; exit 1; }
"$vstation" --help | grep -q "^usage: vstation" || fail "--help prints no usage line"
"$vstation" --baud 7 >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "--baud 7: expected exit 2"
mkdir -p "$folder/config/ZVKM"
echo "edited" >"$folder/config/ZVKM/Benchrun2.ini"
out=$("$vstation" --folder "$folder" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "expected exit 2 over existing settings, got $code"
grep -q "Benchrun2.ini" <<<"$out" || fail "the settings in the way are not named"
[[ "$(cat "$folder/config/ZVKM/Benchrun2.ini")" == "edited" ]] || fail "the settings were overwritten"
touch "$folder/file"
out=$("$vstation" --folder "$folder/file/rig" 2>&1)
code=$?
echo "$out"
[[ $code -eq 1 ]] || fail "a folder that cannot be made: expected exit 1, got $code"
grep -q "^vstation: " <<<"$out" || fail "no reason given"
# With --force it serves until SIGTERM and exits 0.
"$vstation" --folder "$folder" --force >"$folder/out.txt" &
pid=$!
for _ in $(seq 100); do grep -q "scripts/run benchrun" "$folder/out.txt" && break; sleep 0.05; done
grep -q "^XDG_CONFIG_HOME=$folder/config ZV_SYSFS_ROOT=$folder/sys ZV_DEV_ROOT=$folder/dev scripts/run benchrun" \
  "$folder/out.txt" || { kill "$pid"; fail "the command is not printed"; }
grep -q "CRC_SUM" "$folder/config/ZVKM/Benchrun2.ini" || { kill "$pid"; fail "the settings are not sealed"; }
kill -TERM "$pid"
wait "$pid"
[[ $? -eq 0 ]] || fail "SIGTERM: expected exit 0"
echo "passed"

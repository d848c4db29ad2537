#!/usr/bin/env bash
# vstation --handler --rig-only serves the rig without playing the handler;
# vstation --handler-only plays only the handler on that rig's folder and can
# be ended and started again mid-lot: station.msf, the settings and the rig's
# trees stay byte for byte, the rig keeps serving. --handler-only without a
# rig in its folder, or beside a handler already playing there, is refused
# (exit 2) and writes nothing.
# usage: vstation_handler_only.sh VSTATION_PATH
set -u
vstation=$1
folder=$(mktemp -d)
rig_pid=
handler_pid=
cleanup() {
  [[ -n "$handler_pid" ]] && kill -KILL "$handler_pid" 2>/dev/null
  [[ -n "$rig_pid" ]] && kill -KILL "$rig_pid" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
fail() {
  echo "$1"
  for out in "$folder"/*.txt; do [[ -f "$out" ]] && { echo "--- $out"; cat "$out"; }; done
  exit 1
}
source "$(dirname "$0")/until_true.sh"
rig=$folder/rig
site1=$rig/ats/SITE1
# What must not change while the handler starts again: the script, the settings, the trees' marks.
fingerprint() {
  (cd "$rig" && sha256sum station.msf config/ZVKM/Benchrun2.ini sys/.vstation-rig-tree dev/.vstation-rig-tree)
}

"$vstation" --handler-only >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "--handler-only without --folder: expected exit 2"
mkdir "$folder/empty"
out=$("$vstation" --folder "$folder/empty" --handler-only 2>&1)
[[ $? -eq 2 ]] || fail "--handler-only on a folder without a rig: expected exit 2"
grep -q "holds no rig" <<<"$out" || fail "the refusal does not say why: $out"
[[ -z "$(ls -A "$folder/empty")" ]] || fail "a refused --handler-only wrote into the folder"
"$vstation" --folder "$folder/empty" --rig-only >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "--rig-only without --handler: expected exit 2"

"$vstation" --folder "$rig" --handler --rig-only >"$folder/rig.txt" 2>&1 &
rig_pid=$!
until_true 'grep -q "scripts/run benchrun" "$folder/rig.txt"' || fail "the rig did not start"
grep -q -- "--handler-only" "$folder/rig.txt" || fail "the rig does not say how its handler is played"
before=$(fingerprint)

play_handler() {
  local out_file=$folder/handler$1.txt
  "$vstation" --folder "$rig" --handler-only >"$out_file" 2>&1 &
  handler_pid=$!
  until_true 'grep -q "the PKX ATS handler on" "$out_file"' || fail "the handler did not start"
}
# The station's part: take the DUT offered, then answer it.
take_and_answer() {
  until_true '[[ -e "$site1/SOT.ini" ]]' || fail "the handler placed no DUT"
  rm -f "$site1/EOT.ini" "$site1/Status.ini"
  until_true '[[ ! -e "$site1/SOT.ini" ]]' || fail "SOT.ini stays after the take"
  printf '[Status]\r\nTestResult=PASS\r\nBIN=1\r\nSN=%s\r\n' "$1" >"$site1/Status.new"
  mv "$site1/Status.new" "$site1/Status.ini"
  touch "$site1/EOT.ini"
}

touch "$site1/EOT.ini"
play_handler 1
take_and_answer SN-0001
until_true 'grep -q "SITE 1 SN-0001 PASS BIN 1" "$folder/handler1.txt"' || fail "the result is not printed"
# A second handler on the same folder is refused while the first plays.
out=$("$vstation" --folder "$rig" --handler-only 2>&1)
[[ $? -eq 2 ]] || fail "a second handler on the folder: expected exit 2"
grep -q "another vstation plays the handler" <<<"$out" || fail "the second handler's refusal: $out"
# The handler ends mid-lot and starts again; the rig serves on.
kill -TERM "$handler_pid"
until_true '! kill -0 "$handler_pid" 2>/dev/null' || fail "one SIGTERM did not end the handler"
wait "$handler_pid"
[[ $? -eq 0 ]] || fail "the handler's SIGTERM: expected exit 0"
handler_pid=
kill -0 "$rig_pid" 2>/dev/null || fail "the rig ended with its handler"
play_handler 2
take_and_answer SN-0001
until_true 'grep -q "SITE 1 SN-0001 PASS BIN 1" "$folder/handler2.txt"' || fail "the restarted handler prints no result"
[[ "$(fingerprint)" == "$before" ]] || fail "the script, the settings or the trees changed"
kill -0 "$rig_pid" 2>/dev/null || fail "the rig ended"
grep -q "SITE 1 SN-\|DUTs placed" "$folder/rig.txt" && fail "the rig played a handler as well"
kill -TERM "$handler_pid"
until_true '! kill -0 "$handler_pid" 2>/dev/null' || fail "one SIGTERM did not end the handler"
handler_pid=
kill -TERM "$rig_pid"
wait "$rig_pid"
[[ $? -eq 0 ]] || fail "the rig's SIGTERM: expected exit 0"
rig_pid=
grep -q "^vstation: SIGTERM: the rig stops" "$folder/rig.txt" || fail "the rig does not say it stops"
echo "passed"

#!/usr/bin/env bash
# vstation --handler against a station played here by hand on the rig's ats/
# folder: a named pipe at site 1's Barcode.ini stops neither site 2 nor the
# rig's end (one SIGTERM, exit 0); a site folder that is a link gets nothing
# written through it; a DUT held by a station that vanished is named as having
# no result, and the site gets a new DUT once the next station waits.
# usage: vstation_handler_keeps_to_its_files.sh VSTATION_PATH
set -u
vstation=$1
folder=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
fail() {
  echo "$1"
  [[ -f "$folder/out.txt" ]] && cat "$folder/out.txt"
  exit 1
}
source "$(dirname "$0")/until_true.sh"
start_rig() {
  rm -f "$folder/out.txt"
  "$vstation" --folder "$1" --handler >"$folder/out.txt" 2>&1 &
  pid=$!
  until_true 'grep -q "scripts/run benchrun" "$folder/out.txt"' || fail "vstation did not start"
}
# SIGTERM once: the rig ends by itself once the results still due came.
stop_rig() {
  kill -TERM "$pid"
  until_true '! kill -0 "$pid" 2>/dev/null' || fail "one SIGTERM did not end vstation"
  wait "$pid"
  local code=$?
  pid=
  [[ $code -eq 0 ]] || fail "SIGTERM: expected exit 0, got $code"
}
# The station's answer on a site: Status.ini whole, then EOT.ini.
answer() {
  printf '[Status]\r\nTestResult=PASS\r\nBIN=1\r\nSN=%s\r\n' "$2" >"$1/Status.new"
  mv "$1/Status.new" "$1/Status.ini"
  touch "$1/EOT.ini"
}
# The station takes the DUT offered: EOT.ini and Status.ini go, then the handler removes SOT.ini.
take() {
  local site=$1
  rm -f "$site/EOT.ini" "$site/Status.ini"
  until_true '[[ ! -e "$site/SOT.ini" ]]' || fail "$site: SOT.ini stays after the take"
}

# A pipe at site 1's Barcode.ini.
rig=$folder/pipe
start_rig "$rig"
site1=$rig/ats/SITE1
site2=$rig/ats/SITE2
mkfifo "$site1/Barcode.ini"
touch "$site1/EOT.ini" "$site2/EOT.ini"
until_true '[[ -e "$site2/SOT.ini" ]]' || fail "site 2 got no DUT beside a pipe at site 1's Barcode.ini"
until_true 'grep -q "SITE 1: SN-.* cannot be placed: $site1/Barcode.ini: a named pipe" "$folder/out.txt"' ||
  fail "the pipe is not named"
take "$site2"
answer "$site2" SN-0001
until_true 'grep -q "SITE 2 SN-0001 PASS BIN 1" "$folder/out.txt"' || fail "site 2's result is not printed"
[[ -p "$site1/Barcode.ini" && ! -e "$site1/SOT.ini" ]] || fail "site 1's pipe was replaced or its DUT offered"
stop_rig
grep -q "^vstation: 1 DUTs placed, 1 results came back" "$folder/out.txt" || fail "the counts are wrong"
[[ $(grep -c "cannot be placed" "$folder/out.txt") -eq 1 ]] || fail "the pipe is named more than once"

# Site 2's folder a link to a folder outside; site 1's station vanishes holding a DUT.
rig=$folder/vanish
outside=$folder/outside
start_rig "$rig"
site1=$rig/ats/SITE1
mkdir "$outside"
touch "$outside/EOT.ini"
rm -rf "$rig/ats/SITE2"
ln -s "$outside" "$rig/ats/SITE2"
touch "$site1/EOT.ini"
until_true '[[ -e "$site1/SOT.ini" ]]' || fail "site 1 got no DUT"
take "$site1"
# The station is killed while it tests; the next one waits on the site again.
touch "$site1/EOT.ini"
until_true 'grep -q "SITE 1 SN-0001: its result never came back" "$folder/out.txt"' ||
  fail "the DUT the vanished station held is not named"
until_true '[[ -e "$site1/SOT.ini" ]] && grep -q "SN=SN-0002" "$site1/Barcode.ini"' ||
  fail "the next station got no new DUT"
take "$site1"
answer "$site1" SN-0002
until_true 'grep -q "SITE 1 SN-0002 PASS BIN 1" "$folder/out.txt"' || fail "the new DUT's result is not printed"
stop_rig
[[ "$(ls -A "$outside")" == "EOT.ini" ]] || fail "files were written through the link at SITE2: $(ls -A "$outside")"
grep -q "SITE 2: its files cannot be read: $rig/ats/SITE2: a symbolic link stands at its name" "$folder/out.txt" ||
  fail "the link at SITE2 is not named"
grep -q "^vstation: 2 DUTs placed, 1 results came back" "$folder/out.txt" || fail "the counts are wrong"
echo "passed"

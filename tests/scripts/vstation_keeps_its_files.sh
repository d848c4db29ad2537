#!/usr/bin/env bash
# vstation: --help explains it; a rate that is no serial rate is refused with
# exit 2; settings already in its folder are kept (exit 2, named) unless
# --force, and with --force too while the log's S/N there does not read
# (exit 2, naming the line); the station's own file beside them counts as
# settings in the way, refuses --force while it does not read and is kept
# byte for byte by --force, and still reads; --force over a station killed
# after another station's file, its seal broken, was pushed into its folder
# writes the station's own next S/N of each kind (sealed and as its line),
# not the other's sealed ones, and keeps the values' generation line; sys/
# and dev/ folders it did not make are kept (exit 2, named), --force or not;
# a folder it cannot make ends it with the reason and exit 1; a second start
# on its own folder replaces its trees; Ctrl-C and SIGTERM end it with one
# line and exit 0.
# usage: vstation_keeps_its_files.sh VSTATION_PATH
set -u
vstation=$1
folder=$(mktemp -d)
own=
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$folder" ${own:+"$own"}' EXIT
fail() { echo "$1"; exit 1; }
source "$(dirname "$0")/until_true.sh"
"$vstation" --help | grep -q "^usage: vstation" || fail "--help prints no usage line"
"$vstation" --baud 7x >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "--baud 7x: expected exit 2"
mkdir -p "$folder/config/ZVKM"
echo "edited" >"$folder/config/ZVKM/Benchrun2.ini"
out=$("$vstation" --folder "$folder" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "expected exit 2 over existing settings, got $code"
grep -q "Benchrun2.ini" <<<"$out" || fail "the settings in the way are not named"
[[ "$(cat "$folder/config/ZVKM/Benchrun2.ini")" == "edited" ]] || fail "the settings were overwritten"
# An S/N line joined to the line above it (one Backspace) does not read:
# --force refuses, naming the line as the station does, and writes nothing.
settings=$folder/config/ZVKM/Benchrun2.ini
printf '[Benchrun2]\r\nSTRI_VMETER_INTERFACE_TYPE=USBNEXT_SERIAL_NUM=7\r\n' >"$settings"
cp "$settings" "$folder/joined.ini"
out=$("$vstation" --folder "$folder" --force 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "a joined S/N line with --force: expected exit 2, got $code"
grep -qF "vstation: The log's next S/N in $settings cannot be read: [Benchrun2] \
STRI_VMETER_INTERFACE_TYPE=USBNEXT_SERIAL_NUM=7: a line of the value NEXT_SERIAL_NUM that the station does not \
read: it reads only a line NEXT_SERIAL_NUM=VALUE"$'\r' <<<"$out" || fail "the joined line is not named"
grep -qxF "Only the station's own line holds the name NEXT_SERIAL_NUM, in any letter case: a note or another \
line must not." <<<"$out" || fail "the joined line's second line is missing"
cmp -s "$settings" "$folder/joined.ini" || fail "a refused --force changed the settings"
[[ ! -e "$folder/station.msf" && ! -e "$folder/sys" ]] || fail "a refused --force wrote the rig"
rm "$folder/joined.ini"
# The station's own file alone in the folder: used before. Cut, it does not
# read: --force refuses, naming it, and writes nothing.
given=$settings.given
rm "$settings"
printf 'cut' >"$given"
out=$("$vstation" --folder "$folder" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "the own file alone: expected exit 2, got $code"
grep -qF "config/ZVKM/Benchrun2.ini.given is already in $folder" <<<"$out" || fail "the own file is not named"
out=$("$vstation" --folder "$folder" --force 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || fail "an own file that does not read with --force: expected exit 2, got $code"
grep -qF "vstation: The values this station handed out, kept in $given, cannot be read: " <<<"$out" ||
  fail "the own file that does not read is not named"
[[ "$(cat "$given")" == "cut" && ! -e "$settings" && ! -e "$folder/station.msf" ]] ||
  fail "a refused --force wrote something"
# One that reads (as the station writes it: its lines, then the SHA-256 of
# them) is kept byte for byte by the --force run below.
lines="; The Bluetooth addresses and S/Ns this station handed out. The station alone writes this file: never \
edit it, and remove it only together with its settings file.
[BtAddressesGiven]
Start=001122330000
Count=100
Next=001122330002
Left=98
Spans=001122330000-001122330001
[Serials]
NEXT_SERIAL_NUM=7
SI64_DEVICE_NAME_SN=3
SI64_SPP_ACC_SN=0
"
{ printf '%s' "$lines"; printf 'SHA256=%s\n' "$(printf '%s' "$lines" | sha256sum | cut -c1-64 | tr a-f A-F)"; } \
  >"$given"
cp "$given" "$folder/given.kept"
# The settings file as the station left it killed after another station's
# file was pushed into its folder: that station's sealed S/Ns, far ahead, and
# a rig path of its edited (the seal no longer matches), the station's own
# next S/Ns outside the seal, as its hand-out after the push wrote them.
printf '[Benchrun2]\r\nCRC_SUM=%s\r\nSI64_DEVICE_NAME_SN=1004\r\nSI64_SERIAL_NUM=1004\r\nSI64_SPP_ACC_SN=1004\r\n\
STRI_LOGGER_PATH=%s\r\nNEXT_SERIAL_NUM=7\r\nNEXT_DEVICE_NAME_SN=3\r\nNEXT_ACC_SN=0\r\nVALUES_GENERATION=5\r\n' \
  "$(printf '%064d' 0)" "$folder/log" >"$settings"
# The station's own next S/Ns, each sealed and as its line, and the values'
# generation as it stood; none of the other station's.
expect_own_serials() {
  local line
  for line in SI64_SERIAL_NUM=7 NEXT_SERIAL_NUM=7 SI64_DEVICE_NAME_SN=3 NEXT_DEVICE_NAME_SN=3 SI64_SPP_ACC_SN=0 \
    NEXT_ACC_SN=0 VALUES_GENERATION=5; do
    grep -qxF "$line"$'\r' "$settings" || { cat "$settings"; fail "$1: no line $line"; }
  done
  ! grep -q "=1004"$'\r' "$settings" || { cat "$settings"; fail "$1: the other station's S/N is kept"; }
}
# A project's own sys/ and dev/ are never removed, with or without --force.
own=$(mktemp -d)
mkdir -p "$own/sys" "$own/dev"
echo "mine" >"$own/sys/notes.txt"
echo "mine" >"$own/dev/notes.txt"
for force in "" "--force"; do
  out=$("$vstation" --folder "$own" $force 2>&1)
  code=$?
  echo "$out"
  [[ $code -eq 2 ]] || fail "foreign sys/dev ${force:-without --force}: expected exit 2, got $code"
  grep -q "$own/sys" <<<"$out" && grep -q "$own/dev" <<<"$out" || fail "the folders in the way are not named"
  [[ "$(cat "$own/sys/notes.txt")" == "mine" && "$(cat "$own/dev/notes.txt")" == "mine" ]] ||
    fail "sys/notes.txt or dev/notes.txt is gone"
done
[[ ! -e "$own/station.msf" ]] || fail "a refused start wrote station.msf"
touch "$folder/file"
out=$("$vstation" --folder "$folder/file/rig" 2>&1)
code=$?
echo "$out"
[[ $code -eq 1 ]] || fail "a folder that cannot be made: expected exit 1, got $code"
grep -q "^vstation: " <<<"$out" || fail "no reason given"
# With --force it serves until SIGTERM and exits 0. Each start writes a file
# of its own, so a wait never reads an earlier start's lines.
out=$folder/first.txt
"$vstation" --folder "$folder" --force >"$out" &
pid=$!
until_true 'grep -q "scripts/run benchrun" "$out"' || { cat "$out"; fail "the command is not printed"; }
grep -q "^XDG_CONFIG_HOME=$folder/config ZV_SYSFS_ROOT=$folder/sys ZV_DEV_ROOT=$folder/dev scripts/run benchrun" \
  "$out" || fail "the command is not printed as expected"
grep -q "CRC_SUM" "$folder/config/ZVKM/Benchrun2.ini" || fail "the settings are not sealed"
cmp -s "$given" "$folder/given.kept" || fail "--force did not keep the station's own file"
expect_own_serials "--force"
kill -TERM "$pid"
wait "$pid"
code=$?
pid=
[[ $code -eq 0 ]] || fail "SIGTERM: expected exit 0, got $code"
grep -q "^vstation: SIGTERM: the rig stops" "$out" || fail "SIGTERM: no line says the rig stops"
# Its own trees from the run before are replaced; Ctrl-C says so too (a
# background job of a script starts with SIGINT ignored: env gives it back).
out=$folder/second.txt
env --default-signal=INT "$vstation" --folder "$folder" --force >"$out" 2>&1 &
pid=$!
until_true 'grep -q "scripts/run benchrun" "$out"' || { cat "$out"; fail "a second start on its folder"; }
# It would refuse an own file that does not read: the one kept reads.
cmp -s "$given" "$folder/given.kept" || fail "a second --force did not keep the station's own file"
expect_own_serials "a second --force"
kill -INT "$pid"
wait "$pid"
code=$?
pid=
[[ $code -eq 0 ]] || fail "Ctrl-C: expected exit 0, got $code"
grep -q "^vstation: Ctrl-C (SIGINT): the rig stops" "$out" || fail "Ctrl-C: no line says the rig stops"
echo "passed"

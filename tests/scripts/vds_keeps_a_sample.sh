#!/usr/bin/env bash
# vds over a sample already in its folder keeps an edited DEMO.ini and exits
# 2 naming what is there; --force writes the sample anew.
# usage: vds_keeps_a_sample.sh VDS_PATH
set -u
vds=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$vds" "$folder" >/dev/null || { echo "first vds failed"; exit 1; }
echo "; edited" >>"$folder/DS/DEMO.ini"
edited=$(cat "$folder/DS/DEMO.ini")
out=$("$vds" "$folder" 2>&1)
code=$?
echo "$out"
[[ $code -eq 2 ]] || { echo "expected exit 2 without --force, got $code"; exit 1; }
grep -q "DS/DEMO.ini are already in $folder; --force overwrites them" <<<"$out" || { echo "the files in the way are not named"; exit 1; }
[[ "$(cat "$folder/DS/DEMO.ini")" == "$edited" ]] || { echo "the edited DEMO.ini was overwritten"; exit 1; }
"$vds" "$folder" --force >/dev/null || { echo "vds --force failed"; exit 1; }
grep -q "; edited" "$folder/DS/DEMO.ini" && { echo "--force kept the edited DEMO.ini"; exit 1; }
echo "passed"

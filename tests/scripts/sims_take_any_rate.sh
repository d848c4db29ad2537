#!/usr/bin/env bash
# Every simulator's --baud takes any rate the station opens, a standard one
# or not (28800, 14400, 12345), and says so in its help; a rate that is no
# whole number is still refused with exit 2.
# usage: sims_take_any_rate.sh SIMULATOR_PATH...
set -u
failed=0
for sim in "$@"; do
    name=$(basename "$sim")
    for rate in 28800 14400 12345 4000000; do
        out=$("$sim" --baud "$rate" --help 2>&1)
        code=$?
        if [[ $code -ne 0 ]]; then
            echo "$name --baud $rate: exit $code: $out"
            failed=1
        fi
    done
    out=$("$sim" --help 2>&1)
    help=$(tr -s ' \n' ' ' <<<"$out")
    if ! grep -q "any rate the station opens, standard or not" <<<"$help"; then
        echo "$name --help does not say that --baud takes any rate:"
        echo "$out"
        failed=1
    fi
    out=$("$sim" --baud 28800x 2>&1)
    code=$?
    if [[ $code -ne 2 ]] || ! grep -q -- "--baud 28800x: not a serial rate in baud" <<<"$out"; then
        echo "$name --baud 28800x: expected exit 2 and a refusal, got $code: $out"
        failed=1
    fi
done
[[ $failed -eq 0 ]] && echo "passed"
exit $failed

#!/usr/bin/env bash
# scripts/run on a build that is up to date, with every package present: it
# asks no package manager (an upgrade holding the package lock cannot stop a
# start), says nothing of building, and starts the program.
# usage: run_when_built.sh SOURCE_ROOT BUILD_DIR
set -u
root=$1
build=$2
fail() { echo "$1"; exit 1; }
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
for tool in apt apt-get aptitude sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/asked"\nexit 1\n' "$tool" "$fakes" >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done
out=$(PATH="$fakes:$PATH" ZV_BUILD_DIR=$build "$root/scripts/run" vdut --help 2>&1)
code=$?
echo "$out"
[[ ! -e "$fakes/asked" ]] || fail "the package manager was asked: $(cat "$fakes/asked")"
[[ $code -eq 0 ]] || fail "expected exit 0, got $code"
! grep -q "building" <<<"$out" || fail "'building' said with nothing to build"
grep -q "^usage: vdut" <<<"$out" || fail "vdut did not start"
echo "passed"

#!/usr/bin/env bash
# scripts/fuzz --help (and -h) prints its usage and the fuzz targets, exits 0,
# and builds nothing: no package manager, no CMake, no build folder. CMake and
# the package manager are stand-ins that note being called.
# usage: fuzz_help.sh SOURCE_ROOT
set -u
root=$1
fail() { echo "$1"; exit 1; }
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
for tool in cmake ninja clang clang++ dpkg-query apt apt-get aptitude sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 0\n' "$tool" "$fakes" >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done
build="$fakes/build-fuzz"
for flag in --help -h; do
  out=$(PATH="$fakes:$PATH" ZV_FUZZ_BUILD_DIR="$build" "$root/scripts/fuzz" "$flag" 2>&1)
  code=$?
  echo "$out"
  [[ $code -eq 0 ]] || fail "$flag: expected exit 0, got $code"
  [[ ! -e "$fakes/calls" ]] || fail "$flag: called $(cat "$fakes/calls")"
  [[ ! -e "$build" ]] || fail "$flag: made the build folder"
  [[ "$(head -n 1 <<<"$out")" == "usage: scripts/fuzz [SECONDS] [TARGET...]" ]] || fail "$flag: no usage line"
  grep -qw exchange_files <<<"$out" || fail "$flag: the targets are not listed"
  long=$(awk 'length($0) > 80' <<<"$out")
  [[ -z "$long" ]] || fail "$flag: lines past 80 columns: $long"
done
echo "passed"

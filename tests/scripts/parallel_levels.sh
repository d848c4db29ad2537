#!/usr/bin/env bash
# scripts/build, scripts/run and scripts/test pass one job per core to the
# build and to CTest, and CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL
# in its place when they are set. CMake, CTest and the package manager are
# stand-ins that note how they were called.
# usage: parallel_levels.sh SOURCE_ROOT
set -u
root=$1
fail() { echo "$1"; exit 1; }
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
build="$fakes/build"
mkdir -p "$build"
touch "$build/build.ninja"
printf '#!/bin/sh\necho started\n' >"$build/vdut"
chmod +x "$build/vdut"
for tool in apt apt-get aptitude sudo; do
  printf '#!/bin/sh\nexit 1\n' >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done
# cmake lists vdut among the targets and otherwise only notes its arguments.
cat >"$fakes/cmake" <<FAKE
#!/bin/sh
echo "cmake \$*" >>"$fakes/calls"
case "\$*" in *targets*) echo "vdut: phony" ;; esac
exit 0
FAKE
printf '#!/bin/sh\necho "ctest $*" >>"%s/calls"\n' "$fakes" >"$fakes/ctest"
chmod +x "$fakes/cmake" "$fakes/ctest"

# Runs the script with the environment's settings; the build and CTest calls it made.
calls() {
  rm -f "$fakes/calls"
  env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL PATH="$fakes:$PATH" ZV_BUILD_DIR="$build" "$@" \
    >/dev/null 2>&1 || fail "$* failed"
  grep -E '^(cmake --build|ctest)' "$fakes/calls"
}
cores=$(nproc)

out=$(calls "$root/scripts/build")
grep -q -- "--build $build -j$cores\$" <<<"$out" || fail "scripts/build without a level: $out"
out=$(calls env CMAKE_BUILD_PARALLEL_LEVEL=3 "$root/scripts/build")
grep -q -- "--build $build -j3\$" <<<"$out" || fail "scripts/build with level 3: $out"

out=$(calls "$root/scripts/run" vdut)
grep -q -- "--target vdut -j$cores\$" <<<"$out" || fail "scripts/run without a level: $out"
out=$(calls env CMAKE_BUILD_PARALLEL_LEVEL=3 "$root/scripts/run" vdut)
grep -q -- "--target vdut -j3\$" <<<"$out" || fail "scripts/run with level 3: $out"

out=$(calls "$root/scripts/test")
grep -q -- "--build $build -j$cores\$" <<<"$out" || fail "scripts/test's build without a level: $out"
grep -q -- "^ctest .*-j$cores " <<<"$out" || fail "scripts/test's CTest without a level: $out"
out=$(calls env CMAKE_BUILD_PARALLEL_LEVEL=3 CTEST_PARALLEL_LEVEL=2 "$root/scripts/test")
grep -q -- "--build $build -j3\$" <<<"$out" || fail "scripts/test's build with level 3: $out"
grep -q -- "^ctest .*-j2 " <<<"$out" || fail "scripts/test's CTest with level 2: $out"
echo "passed"

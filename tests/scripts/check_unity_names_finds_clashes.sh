#!/usr/bin/env bash
# scripts/check_unity_names reads the batches a build compiles and names each
# file-local name two sources of one batch declare: a helper of one name with
# other parameters (which would overload the other without a word), a
# constant, or a name one source's header brings that hides an outer one the
# other source calls; sources with names of their own pass, and so does a
# batch file the build no longer names.
# usage: check_unity_names_finds_clashes.sh SOURCE_ROOT
set -u
root=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }
mkdir -p "$dir/src" "$dir/build/lib.dir/Unity"
cat > "$dir/src/wide.h" <<'H'
namespace lib { int to_text(const wchar_t* text); }
H
cat > "$dir/src/narrow.h" <<'H'
namespace lib::station { int to_text(const char* text); }
H
cat > "$dir/src/a.cpp" <<'C'
namespace lib { namespace { int helper(int x) { return x; } constexpr int timeout_ms = 500; } }
C
cat > "$dir/src/b.cpp" <<'C'
namespace lib { namespace { long helper(long x) { return x + 1; } } }
C
cat > "$dir/src/c.cpp" <<'C'
namespace lib { namespace { constexpr int timeout_ms = 300; int other(int x) { return x; } } }
C
cat > "$dir/src/d.cpp" <<'C'
#include "narrow.h"
namespace lib::station { int narrow_length(const char* text) { return to_text(text); } }
C
cat > "$dir/src/e.cpp" <<'C'
#include "wide.h"
namespace lib::station { int wide_length() { return to_text(L"x"); } }
C
cat > "$dir/src/f.cpp" <<'C'
namespace lib { namespace { int own_name(int x) { return x; } } }
C
batch() { printf '#include "%s"\n' "${@:2}" > "$dir/build/lib.dir/Unity/unity_$1_cxx.cxx"; }
ninja_names() { printf 'build lib.dir/Unity/unity_%s_cxx.cxx.o: CXX_COMPILER lib.dir/Unity/unity_%s_cxx.cxx\n' "$@" > "$dir/build/build.ninja"; }
check() { "$root/scripts/check_unity_names" "$dir/build"; }

batch 0 "$dir/src/a.cpp" "$dir/src/b.cpp"
batch 1 "$dir/src/a.cpp" "$dir/src/c.cpp"
batch 2 "$dir/src/d.cpp" "$dir/src/e.cpp"
batch 3 "$dir/src/a.cpp" "$dir/src/f.cpp"
ninja_names 0 0 1 1 2 2 3 3
out=$(check); code=$?
echo "$out"
[[ $code -eq 1 ]] || fail "expected exit 1 with clashes, got $code"
grep -q "unity_0_cxx.cxx: helper is declared by .*a.cpp and by .*b.cpp" <<<"$out" || fail "the overloading helper is not named"
grep -q "unity_1_cxx.cxx: timeout_ms " <<<"$out" || fail "the constant of one name is not named"
grep -q "unity_2_cxx.cxx: to_text " <<<"$out" || fail "the hiding name from a header is not named"
! grep -q "unity_3_cxx.cxx" <<<"$out" || fail "names of their own were reported"

# Only the batches the build names count: a stale one is not read.
ninja_names 3 3
out=$(check); code=$?
[[ $code -eq 0 ]] || fail "expected exit 0 for the named clean batch, got $code: $out"
echo "ok"

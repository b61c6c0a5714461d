#!/usr/bin/env bash
# Compiles every source of the core and the module with clang against libc++,
# the C++ library of the macOS target, syntax only, with the definitions and
# include paths of the build in BUILD_DIR (default build; configured with
# CMAKE_EXPORT_COMPILE_COMMANDS=ON). Sources run in parallel. Prints one line
# per source that fails (the diagnostics go to BUILD_DIR/libcxx-check.log), and
# last "libc++ check: N passed, N failed"; the exit status is non-zero when any
# fails. Where clang or libc++ is missing it says so in one line, ending in
# "skipped", and exits with 0.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
compiler=${TARVO_LIBCXX_COMPILER:-clang++-14}
probe='#include <version>
#ifndef _LIBCPP_VERSION
#error not libc++
#endif'
if ! command -v "$compiler" >/dev/null ||
   ! "$compiler" -x c++ -std=c++17 -stdlib=libc++ -fsyntax-only - <<<"$probe" 2>/dev/null; then
  echo "libc++ check: $compiler with libc++ (Debian's libc++-14-dev, libc++abi-14-dev) is not installed, skipped"
  exit 0
fi
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "libc++ check: no $database (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  echo "libc++ check: 0 passed, 1 failed"
  exit 1
fi

work="$build/libcxx-check"
rm -rf "$work"
mkdir -p "$work/logs"
cmake -DCOMPILE_COMMANDS="$database" -DSOURCE_DIR="$PWD" -DOUTPUT="$work/commands.tsv" \
  -P scripts/libcxx-commands.cmake

# A source the build does not compile would escape the check; it counts as failed.
failed=0
while read -r source; do
  if ! cut -f1 "$work/commands.tsv" | grep -qxF "$source"; then
    echo "libc++ check: $source is not in $database" | tee -a "$work/missing.log"
    failed=$((failed + 1))
  fi
done < <(find core python -name '*.cpp' | sort)

# check_one LINE_NUMBER: runs the command of that line with the compiler swapped
# for clang and libc++, syntax only; its output lands in logs/N.log, and an
# empty logs/N.ok marks success.
check_one() {
  local number=$1 source directory command
  IFS=$'\t' read -r source directory command < <(sed -n "${number}p" "$work/commands.tsv")
  local arguments=${command#* }  # the build's compiler goes, its arguments stay
  if (cd "$directory" && eval "\"\$compiler\" -stdlib=libc++ -fsyntax-only $arguments") \
      >"$work/logs/$number.log" 2>&1; then
    : >"$work/logs/$number.ok"
  fi
}
export -f check_one
export work compiler
lines=$(wc -l <"$work/commands.tsv")
seq 1 "$lines" | xargs -P "$(nproc)" -I{} bash -c 'check_one {}'

passed=0
: >"$build/libcxx-check.log"
for number in $(seq 1 "$lines"); do
  source=$(sed -n "${number}p" "$work/commands.tsv" | cut -f1)
  if [ -f "$work/logs/$number.ok" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    first_error=$(grep -m1 'error:' "$work/logs/$number.log" || true)
    echo "libc++ check: $source failed: ${first_error:-see $build/libcxx-check.log}"
    { echo "== $source"; cat "$work/logs/$number.log"; } >>"$build/libcxx-check.log"
  fi
done
echo "libc++ check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

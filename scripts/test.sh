#!/usr/bin/env bash
# Builds everything and runs every test in four passes: a Release build with g++
# (C++ and Python), then a build with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (C++ and Python, the interpreter preloading the sanitizer runtime). A third pass
# builds the Python module alone against pybind11 3 (the copy in
# ../shared/third_party, when there is one) and runs its tests. A last pass
# builds everything with clang against libc++, the C++ library of macOS, and
# runs the tests once more. Every pass runs
# even when an earlier one fails; the last line sums them up, and the exit status
# is non-zero when a build or a test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
. scripts/python-args.sh

summaries=()
total_passed=0
total_failed=0

# run_pass LABEL BUILD_DIR CMAKE_ARGS...: configures, builds and runs CTest, then
# adds the counts of CTest's closing line to the totals. A build that fails, or a
# CTest that prints no count, counts as one failure. pass_build_args and
# pass_test_args, when set, narrow what is built (--target ...) and what runs
# (-R ...).
pass_build_args=()
pass_test_args=()
run_pass() {
  local label=$1 dir=$2 started=$SECONDS
  shift 2
  local log="$dir/test-pass.log"
  mkdir -p "$dir"
  : >"$log"
  local missing="CTest printed no count"
  if cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs" "${pass_build_args[@]}"; then
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${pass_test_args[@]}" 2>&1 | tee "$log" || true
  else
    missing="the build failed"
    echo "$label: $missing" >&2
  fi
  local minutes=$(((SECONDS - started + 30) / 60))
  local counts
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -1)
  if [ -z "$counts" ]; then
    summaries+=("$label: $missing, ${minutes} min")
    total_failed=$((total_failed + 1))
    return
  fi
  local failed=${counts% *} total=${counts#* }
  local passed=$((total - failed))
  summaries+=("$label $passed passed, $failed failed, ${minutes} min")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

run_pass Release build -DCMAKE_BUILD_TYPE=Release "${python_args[@]}"

# The examples and the installed-package tests are left to the Release pass. A
# build directory configured with another compiler (as GCC's sanitizer builds
# were) is configured afresh.
sanitizer_compiler=clang++-14
cached_compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-asan/CMakeCache.txt 2>/dev/null || true)
if [ -n "$cached_compiler" ] && [ "$(basename "$cached_compiler")" != "$sanitizer_compiler" ]; then
  rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
fi
run_pass "sanitizers (clang)" build-asan -DCMAKE_CXX_COMPILER="$sanitizer_compiler" -DCMAKE_BUILD_TYPE=Release \
  -DTARVO_SANITIZE=ON -DTARVO_BUILD_EXAMPLES=OFF "${python_args[@]}"

# The module and its Python tests once more against pybind11 3, which the
# package managers of macOS ship, where Debian has 2.10. Only the module, the
# core library it links and the extension its tests throw C++ exceptions from
# are built; the benchmark's answer check runs the module too.
pybind11_3=../shared/third_party/pybind11-3.1.0
if [ -d "$pybind11_3/share/cmake/pybind11" ]; then
  pass_build_args=(--target tarvo_python tarvo_test_throwing_callable)
  pass_test_args=(-R '^(python\.|bench\.resolve_bench_answers$)')
  run_pass "Python module (pybind11 3)" build-pybind11-3 -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_EXAMPLES=OFF \
    -DTARVO_INSTALL=OFF "-Dpybind11_DIR=$(cd "$pybind11_3" && pwd)/share/cmake/pybind11" "${python_args[@]}"
  pass_build_args=()
  pass_test_args=()
else
  echo "Python module (pybind11 3): no copy at $pybind11_3, pass skipped"
fi

# macOS's C++ library is libc++: the whole project is built once more with
# clang against it, with fmt, spdlog, jsoncpp and googletest built against it
# too (scripts/build-libcxx-deps.sh, once, cached in build-libcxx/deps), and
# every C++ and Python test runs. Left out: the installed-package tests, whose
# consumers build against the system's packages of those libraries, built
# with libstdc++. Where libc++ or the sources of those libraries are missing,
# one line ending in "skipped" says so and nothing is counted.
#
# One unwinder: Debian's libc++ brings LLVM's libunwind into the process, while
# glibc ends a thread (pthread_exit, which CPython calls for a daemon thread at
# exit) with libgcc's, and frames unwound by one and read by the other crash.
# Every program and library of this pass names libgcc_s first among the
# libraries it needs, so that libgcc's unwinder serves both. macOS has one
# unwinder of its own and needs nothing of the kind.
libcxx_status=0
libcxx_deps=$(scripts/build-libcxx-deps.sh build-libcxx/deps | tee /dev/stderr | tail -1) || libcxx_status=$?
if [ "$libcxx_status" -eq 0 ]; then
  libcxx_link="-stdlib=libc++ -Wl,--push-state,--no-as-needed,-lgcc_s,--pop-state"
  run_pass "libc++ (clang)" build-libcxx/project -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS=-stdlib=libc++ "-DCMAKE_EXE_LINKER_FLAGS=$libcxx_link" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$libcxx_link" "-DCMAKE_MODULE_LINKER_FLAGS=$libcxx_link" \
    "-DCMAKE_PREFIX_PATH=$libcxx_deps" -DTARVO_INSTALL=OFF "${python_args[@]}"
elif [ "$libcxx_status" -ne 3 ]; then
  summaries+=("libc++ (clang): the libraries it links failed to build")
  total_failed=$((total_failed + 1))
fi

echo
echo "tests: $(IFS=';'; echo "${summaries[*]}" | sed 's/;/; /g')"
echo "all: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]

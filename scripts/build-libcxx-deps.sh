#!/usr/bin/env bash
# Builds the C++ libraries the project links (fmt, spdlog, jsoncpp) and
# googletest with clang and libc++, the C++ library of the macOS target, and
# installs them under PREFIX (default build-libcxx/deps). Debian's packages of
# these are built with libstdc++, whose interface cannot be mixed with
# libc++'s. fmt, spdlog and jsoncpp come from their release sources in
# ../shared/third_party/libcxx-deps, shared as a macOS package manager ships
# them; googletest from Debian's googletest package (/usr/src/googletest).
# Each library is built once: a finished one leaves a stamp naming its source,
# and is skipped while the stamp matches.
#
# Prints where the prefix is on its last line. Exits with 3, after one line
# ending in "skipped", where the compiler, libc++ or the sources are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${1:-build-libcxx/deps}
compiler=${TARVO_LIBCXX_COMPILER:-clang++-14}
c_compiler=${TARVO_LIBCXX_C_COMPILER:-clang-14}
sources=../shared/third_party/libcxx-deps
googletest=/usr/src/googletest
jobs=$(nproc)

probe='#include <version>
#ifndef _LIBCPP_VERSION
#error not libc++
#endif'
if ! command -v "$compiler" >/dev/null ||
   ! "$compiler" -x c++ -std=c++17 -stdlib=libc++ -fsyntax-only - <<<"$probe" 2>/dev/null; then
  echo "libc++: $compiler with libc++ (Debian's libc++-14-dev, libc++abi-14-dev) is not installed, skipped"
  exit 3
fi
for archive in fmt-9.1.0.tar.gz spdlog-1.10.0.tar.xz jsoncpp-1.9.5.tar.gz; do
  if [ ! -f "$sources/$archive" ]; then
    echo "libc++: no $sources/$archive, skipped"
    exit 3
  fi
done
if [ ! -f "$googletest/CMakeLists.txt" ]; then
  echo "libc++: no googletest sources in $googletest (Debian's googletest), skipped"
  exit 3
fi

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work="$prefix/.work"
mkdir -p "$work"

# build_one NAME SOURCE_DIR CMAKE_ARGS...: configures, builds and installs one
# library into the prefix, unless its stamp already names SOURCE_DIR.
build_one() {
  local name=$1 source=$2
  shift 2
  local stamp="$prefix/.$name.stamp"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source" ]; then
    return
  fi
  echo "libc++: building $name"
  rm -rf "$work/$name-build"
  cmake -S "$source" -B "$work/$name-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$c_compiler" \
    -DCMAKE_CXX_FLAGS="-stdlib=libc++" -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" \
    -DCMAKE_SHARED_LINKER_FLAGS="-stdlib=libc++" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >"$work/$name.log" 2>&1 &&
  cmake --build "$work/$name-build" -j "$jobs" >>"$work/$name.log" 2>&1 &&
  cmake --install "$work/$name-build" >>"$work/$name.log" 2>&1 || {
    echo "libc++: building $name failed, see $work/$name.log" >&2
    exit 1
  }
  echo "$source" >"$stamp"
}

# unpack ARCHIVE: the folder the release archive unpacks into, unpacked once.
unpack() {
  local archive=$sources/$1 folder
  folder=$(tar -tf "$archive" | head -1 | cut -d/ -f1)
  if [ ! -d "$work/$folder" ]; then
    tar -xf "$archive" -C "$work"
  fi
  echo "$work/$folder"
}

build_one fmt "$(unpack fmt-9.1.0.tar.gz)" -DBUILD_SHARED_LIBS=ON -DFMT_TEST=OFF -DFMT_DOC=OFF
build_one spdlog "$(unpack spdlog-1.10.0.tar.xz)" -DSPDLOG_BUILD_SHARED=ON -DSPDLOG_FMT_EXTERNAL=ON \
  -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
build_one jsoncpp "$(unpack jsoncpp-1.9.5.tar.gz)" -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF \
  -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_EXAMPLE=OFF
build_one googletest "$googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
echo "$prefix"

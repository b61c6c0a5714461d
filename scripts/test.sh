#!/usr/bin/env bash
# Builds everything and runs every test: once in Release (C++ and Python), then the C++ tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
. scripts/python-args.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${python_args[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SANITIZE=ON -DTARVO_BUILD_PYTHON=OFF \
  -DTARVO_BUILD_EXAMPLES=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

#!/usr/bin/env bash
# Builds and runs the benchmarks (Release).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
. scripts/python-args.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCHMARKS=ON \
  -DTARVO_BUILD_TESTS=OFF "${python_args[@]}"
cmake --build build-bench -j "$(nproc)" --target tarvo_bench
build-bench/bench/tarvo_bench "$@"

#!/usr/bin/env bash
# Builds and runs the benchmarks (Release): the C++ benchmark program, then the
# Python resolution benchmark on the module built beside it. Arguments go to the
# C++ program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
. scripts/python-args.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCHMARKS=ON \
  -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_PYTHON=ON "${python_args[@]}"
cmake --build build-bench -j "$(nproc)" --target tarvo_bench tarvo_python
build-bench/bench/tarvo_bench "$@"
python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' build-bench/CMakeCache.txt)
PYTHONPATH=build-bench/lib "${python:-python3.13}" bench/resolve_bench.py

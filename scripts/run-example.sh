#!/usr/bin/env bash
# Builds the library and the Python module and runs the example programs, in
# C++ and in Python, on the shipped example schemas.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target resolve_locations tarvo_python
python_bin=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' build/CMakeCache.txt)

export TARVO_SCHEMA_PATH="$PWD/examples/schemas"
build/examples/resolve_locations
PYTHONPATH="$PWD/build/lib" "$python_bin" examples/resolve_locations.py

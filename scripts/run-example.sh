#!/usr/bin/env bash
# Builds the library and runs the example program on the shipped example schemas.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target resolve_locations
TARVO_SCHEMA_PATH="$PWD/examples/schemas" build/examples/resolve_locations

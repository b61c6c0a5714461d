#!/usr/bin/env bash
# Builds the library and the Python module and runs the example programs, in
# C++ and in Python, on the shipped example schemas. The output of the
# installation and the build goes to a log that is shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
log="$PWD/build/run-example.log"
: >"$log"

# Runs a step with its output in the log; a failure shows the log and stops.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "Failed: $*" >&2
    cat "$log" >&2
    echo "(this output is kept in $log)" >&2
    exit 1
  fi
}

. scripts/python-args.sh
echo "Building the library, the examples and the Python module (log: build/run-example.log)..."
quietly scripts/install-deps.sh
quietly cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${python_args[@]}"
quietly cmake --build build -j "$(nproc)" --target resolve_locations tarvo_python
python_bin=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' build/CMakeCache.txt)

export TARVO_SCHEMA_PATH="$PWD/examples/schemas:$PWD/examples/photo_archive"
echo
echo "=== C++: build/examples/resolve_locations"
echo
build/examples/resolve_locations
echo "=== Python: examples/resolve_locations.py"
echo
PYTHONPATH="$PWD/build/lib" "$python_bin" examples/resolve_locations.py

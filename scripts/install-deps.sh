#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libjsoncpp-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libpcre2-dev pybind11-dev
  libfast-float-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The sanitizer build: clang, its shared sanitizer runtime, and llvm-symbolizer
  # for the reports.
  clang-14 libclang-rt-14-dev llvm-14
  # The pass built against libc++, the C++ library of the macOS target; it
  # builds googletest from the sources this package installs.
  libc++-14-dev libc++abi-14-dev googletest
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"

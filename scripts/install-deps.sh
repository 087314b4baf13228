#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Later work adds package names to PACKAGES; nothing else here should need to change.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config lld
  libxml2-dev libboost-dev nlohmann-json3-dev
  bison flex
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  libopenmpi-dev openmpi-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

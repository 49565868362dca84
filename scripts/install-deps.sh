#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need; skips what is there.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config git python3
  qtbase5-dev qtbase5-dev-tools
  libopencv-dev
  libtiff-dev libtiff-tools
  libhpdf-dev
  libv4l-dev libswscale-dev
  libxss-dev libxext-dev libx11-dev
  libinih-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick xdotool
  poppler-utils
  fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

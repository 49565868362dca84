#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need; skips what is there.
# With package names as arguments: installs those instead (scripts/cross-armhf.sh).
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
  strace
  poppler-utils
  fonts-dejavu-core
  locales-all
  dosfstools fusefat
)
if [ $# -gt 0 ]; then PACKAGES=("$@"); fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps.sh: these packages are missing and installing them needs root:" >&2
      echo "  ${missing[*]}" >&2
      echo "there is no sudo here: run this script as root, or ask an administrator to install them" >&2
      exit 1
    fi
    SUDO=sudo
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs every Debian package the build, the game and the tests need.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libutf8proc-dev zlib1g-dev libjson-c-dev libzip-dev libcurl4-openssl-dev
  libssl-dev openssl python3
  libpng-dev libbz2-dev libbox2d-dev libfreetype-dev fonts-dejavu-core libgif-dev libjpeg-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev
  libogg-dev libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  ccache lld
  clang libclang-rt-14-dev
  liblua5.4-dev libluajit-5.1-2 luajit lua5.4
  xvfb xdotool x11-apps love
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

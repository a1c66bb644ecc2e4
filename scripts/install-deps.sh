#!/usr/bin/env bash
# Installs every Debian 12 package Ostrel needs to build, run and test. Run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev zlib1g-dev
  libsqlite3-dev sqlite3 libssl-dev openssl
  libgphoto2-dev gphoto2
  libturbojpeg0-dev libffmpegthumbnailer-dev libexiv2-dev libheif-dev libavformat-dev libavutil-dev
  libjpeg-turbo-progs exiv2 libimage-exiftool-perl ffmpeg
  nlohmann-json3-dev libsystemd-dev libudev-dev libblkid-dev xdg-user-dirs
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-multimedia-dev libqt6svg6 qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils rsync util-linux
  exfat-fuse exfatprogs fuse3 libfuse3-dev
  udisks2 udev dbus
  python3 python3-pyatspi gir1.2-atspi-2.0 at-spi2-core
  desktop-file-utils appstream file dpkg-dev lintian man-db groff-base bash-completion
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

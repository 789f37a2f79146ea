#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velmora need, where missing.
# As root it runs apt-get; otherwise it uses sudo, or prints the exact line to run.
set -eu
packages=(build-essential cmake ninja-build pkg-config git ca-certificates
          qt6-base-dev libqt6opengl6-dev libgl-dev libgl1-mesa-dri portaudio19-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          p7zip-full xvfb xauth openbox x11-utils pasmo binutils-z80 z80dasm cpmtools)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# Reading back the discs that the assembler writes.
packages+=(cpmtools libdsk-utils)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $line
elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive $line
else
    echo "Velmora needs these Debian packages; as root run:" >&2
    echo "  apt-get update && $line" >&2
    exit 1
fi

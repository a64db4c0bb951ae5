#!/usr/bin/env bash
# Installs the build and test dependencies that are missing, and nothing else.
# The guest step boots linux-image-amd64's kernel under QEMU with an initramfs of its own (busybox,
# cpio); the kernel package's own initramfs (initramfs-tools, built by its postinst) is not used.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev ncurses-term libasound2-dev alsa-utils
  libfluidsynth-dev fluid-soundfont-gm
  tmux python3 python3-mido
  groff-base dpkg-dev file
  qemu-system-x86 linux-image-amd64 busybox-static cpio kmod
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

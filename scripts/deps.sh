#!/usr/bin/env bash
# Installs the Debian packages that are missing, and nothing else:
#   scripts/deps.sh run    what building and running zkt needs (./run.sh)
#   scripts/deps.sh test   that and what the tests need (./test.sh; the default)
# The guest step boots linux-image-amd64's kernel under QEMU with an initramfs of its own (busybox,
# cpio); the kernel package's own initramfs (initramfs-tools, built by its postinst) is not used.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config g++
  libncurses-dev libasound2-dev
  libfluidsynth-dev fluid-soundfont-gm
)
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ncurses-term alsa-utils
  tmux python3 python3-mido
  groff-base dpkg-dev file
  qemu-system-x86 linux-image-amd64 busybox-static cpio kmod
  pulseaudio pulseaudio-utils fluidsynth
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [run|test]" >&2; exit 2 ;;
esac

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

#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and runs the installed zkt from there;
# also checks that the manual page formats without warnings.
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/zkt_*.deb)
echo "package: ${deb##*/}"
dpkg-deb -f "$deb" Depends
dpkg-deb -f "$deb" Depends | grep -q libncursesw6
dpkg-deb -f "$deb" Depends | grep -q libasound2
dpkg-deb -f "$deb" Recommends
dpkg-deb -f "$deb" Recommends | grep -q libfluidsynth3
! dpkg-deb -f "$deb" Depends | grep -q fluidsynth
dpkg -x "$deb" "$work/root"
out=$("$work/root/usr/bin/zkt" '/?')
echo "$out"
grep -q '^zkt V2.60' <<<"$out"
grep -q 'zkt \[/In\] \[/?\]' <<<"$out"
# The synth's and ALSA's libraries are loaded only when a sink of theirs opens.
! LD_DEBUG=libs "$work/root/usr/bin/zkt" '/?' 2>&1 >/dev/null | grep -qE 'libfluidsynth|libasound'
test -f "$work/root/usr/share/man/man1/zkt.1"*
test -f "$work/root/usr/share/doc/zkt/README.md"

warnings=$(groff -ww -z -man "$src/doc/zkt.1" 2>&1 || true)
if [ -n "$warnings" ]; then
  echo "manual page warnings:"; echo "$warnings"; exit 1
fi
echo "package test passed"

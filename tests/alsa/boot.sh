#!/usr/bin/env bash
# Boots a QEMU guest on the distribution kernel with the host's own root mounted read-only over 9p, and
# runs one script in it as root:  boot.sh <out-dir> <script> [args...]
# <out-dir> is shared writable at the same path; the guest's second UART writes into <out-dir>/serial.bin.
# The third UART's line has no modem signals (its host side is no tty): CTS never comes up on it.
# The guest has tmpfs on /tmp: the script's project folder and every folder named in the arguments stay
# visible there when they are under the host's /tmp (ZKT_GUEST_KEEP adds more, colon-separated).
# The guest's console goes to <out-dir>/console.log. Exits with the script's status (from
# <out-dir>/guest.rc), or 2 with a message when the guest could not be booted.
set -euo pipefail
out=$(realpath "$1")
script=$(realpath "$2")
shift 2

fail() {
  echo "guest: $*" >&2
  exit 2
}

kernel=$(ls -1 /boot/vmlinuz-*-amd64 2>/dev/null | sort -V | tail -1)
[ -n "$kernel" ] || fail "no kernel image in /boot (scripts/deps.sh installs linux-image-amd64)"
[ -r "$kernel" ] || fail "cannot read $kernel"
kver=${kernel#/boot/vmlinuz-}
[ -d "/lib/modules/$kver" ] || fail "no modules for $kver in /lib/modules"
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 missing (package qemu-system-x86)"
[ -x /bin/busybox ] || fail "/bin/busybox missing (package busybox-static)"

# A small initramfs: busybox, the modules that reach the host's root, and /init.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,newroot,mods,hosttmp}
cp /bin/busybox "$root/bin/busybox"
: > "$root/mods/order"
for m in virtio_pci 9pnet_virtio 9p; do
  modprobe -S "$kver" --show-depends "$m" | while read -r _ path _; do
    name=${path##*/}
    grep -qx "$name" "$root/mods/order" && continue
    cp "$path" "$root/mods/$name"
    echo "$name" >> "$root/mods/order"
  done
done
cat > "$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /mods/order); do insmod /mods/$m || echo "guest: insmod $m failed"; done
script=; out=; keep=
for a in $(cat /proc/cmdline); do
  case $a in
    zkt.script=*) script=${a#zkt.script=} ;; zkt.out=*) out=${a#zkt.out=} ;; zkt.keep=*) keep=${a#zkt.keep=} ;;
  esac
done
# The host's folders under /tmp that the run needs come back through a bind of the host's /tmp.
keep_host_tmp() {
  mount -o bind /newroot/tmp /hosttmp || return 1
  for d in tmp run root var/tmp var/lib/alsa; do mount -t tmpfs tmpfs /newroot/$d 2>/dev/null; done
  for p in $(echo "$keep" | tr ':' ' '); do
    case $p in /tmp/*) mkdir -p /newroot$p && mount -o bind /hosttmp${p#/tmp} /newroot$p || return 1 ;; esac
  done
}
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 hostroot /newroot && keep_host_tmp &&
   mkdir -p /newroot$out && mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /newroot$out; then
  mount -t proc proc /newroot/proc
  mount -t sysfs sys /newroot/sys
  mount -t devtmpfs dev /newroot/dev
  mkdir -p /newroot/dev/pts /newroot/dev/shm
  mount -t devpts devpts /newroot/dev/pts
  mount -t tmpfs tmpfs /newroot/dev/shm
  echo "guest: running $script"
  chroot /newroot /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=linux LANG=C.UTF-8 \
    /bin/bash -c '"$@"; echo $? > "'$out'/guest.rc"' guest $script $(cat /newroot$out/guest.args)
  sync
else
  echo "guest: cannot mount the host's root over 9p"
fi
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 > "$work/initrd.gz"

# Folders the guest must see: the script's project and every argument that is a folder or a file.
keep=$(dirname "$script")
git_top=$(git -C "$keep" rev-parse --show-toplevel 2>/dev/null) && keep=$git_top
for a in "$@"; do [ -e "$a" ] && keep="$keep:$(realpath "$a")"; done
[ -n "${ZKT_GUEST_KEEP:-}" ] && keep="$keep:$ZKT_GUEST_KEEP"
case "$keep$out$script" in *" "*) fail "paths with blanks cannot go on the guest's kernel command line" ;; esac

rm -f "$out/guest.rc" "$out/serial.bin" "$out/console.log"
printf '%s\n' "$@" > "$out/guest.args"
# Software emulation: KVM here is a nested paravirtual one that cannot boot a stock kernel. On a busy
# two-core host the whole guest step takes up to ten minutes, its timing case's replays included.
timeout "${ZKT_GUEST_TIMEOUT:-900}" qemu-system-x86_64 \
  -accel tcg,thread=multi -cpu max -smp "${ZKT_GUEST_CPUS:-2}" -m 1536 -nodefaults -no-user-config \
  -display none -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 zkt.script=$script zkt.out=$out zkt.keep=$keep" \
  -chardev file,id=con,path="$out/console.log" -serial chardev:con \
  -chardev file,id=midi,path="$out/serial.bin" -serial chardev:midi \
  -chardev serial,id=stalled,path=/dev/null -serial chardev:stalled \
  -fsdev local,id=hostroot,path=/,readonly=on,security_model=none,multidevs=remap \
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
  -fsdev local,id=out,path="$out",security_model=none \
  -device virtio-9p-pci,fsdev=out,mount_tag=out \
  || true
[ -s "$out/guest.rc" ] || { tail -30 "$out/console.log" >&2 || true; fail "the guest did not run its script to the end (console above; $out/console.log)"; }
exit "$(cat "$out/guest.rc")"

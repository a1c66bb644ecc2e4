#!/bin/bash
# The window's first screen from a throttled card: the thumbnails benchmark's 1,000-file card
# copied onto an ext4 image on a loop device, mounted read-only and read through a cgroup v1
# blkio.throttle.read_bps_device limit (90 MB/s by default), with the benchmark (and so its
# floor's dd and djpeg) run inside that group. Sets up the image, the loop device, the mount and
# the cgroup, and removes them again on exit. Needs root.
#
# usage: bench/thumbnails/card_first_screen.sh THUMBNAILS_BENCH [WORK_DIR] [ROUNDS (5)]
# SPEED=90 (MB/s).
set -euo pipefail

bench=$(readlink -f "${1:?usage: card_first_screen.sh THUMBNAILS_BENCH [WORK_DIR] [ROUNDS]}")
work=${2:-${TMPDIR:-/tmp}/ostrel-card-first-screen}
rounds=${3:-5}
speed=${SPEED:-90}
cgroup_root=/sys/fs/cgroup/blkio
. "$(cd "$(dirname "$0")" && pwd)/../throttled_card.sh"
[ -w "$cgroup_root" ] || { echo "cgroup v1 blkio is not writable here ($cgroup_root)" >&2; exit 2; }

mkdir -p "$work/gen"
# The benchmark makes its card once (kept for later runs).
if [ ! -f "$work/gen/ready-thumbnails-1000" ]; then
  OSTREL_BENCH_ONLY=window OSTREL_BENCH_KEEP=1 QT_QPA_PLATFORM=offscreen "$bench" "$work/gen" 1 1000 > /dev/null
fi

image=$work/card.img
run=$work/run
group=$cgroup_root/ostrel-first-screen-$$
loop=
trap 'release_throttled_card "$run/card"' EXIT

bytes=$(du -sb "$work/gen/card" | cut -f1)
rm -f "$image"
truncate -s "$(( bytes / 1048576 * 5 / 4 + 64 ))M" "$image"
mkfs.ext4 -q -F -O ^has_journal "$image"
loop=$(losetup --find --show "$image")
rm -rf "$run"
mkdir -p "$run/card" "$run/card10k"
mount "$loop" "$run/card"
cp -a "$work/gen/card/." "$run/card/"   # hard links stay hard links
sync
umount "$run/card"
mount -o ro "$loop" "$run/card"
touch "$run/ready-thumbnails-1000"
mkdir "$group"
echo "$(lsblk -ndo MAJ:MIN "$loop" | tr -d ' ') $((speed * 1000000))" > "$group/blkio.throttle.read_bps_device"
echo "card: $(find "$run/card" -type f | wc -l) files on $loop, read at $speed MB/s; cpus: $(nproc)"

bash -c "echo \$\$ > '$group/cgroup.procs' && exec env OSTREL_BENCH_ONLY=window OSTREL_BENCH_KEEP=1 \
  QT_QPA_PLATFORM=offscreen '$bench' '$run' '$rounds' 1000" | grep -E "first screen in|round|medians"

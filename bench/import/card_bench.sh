#!/bin/bash
# Import from a throttled card: an exFAT image on a loop device, read through a cgroup v1
# blkio.throttle.read_bps_device limit (90 and 250 MB/s by default), against reading every
# file of the card once (cat, in the import's order). Each round runs the methods in turn, each
# with a cold page cache; the figures are medians of each round's own ratio to the card read,
# and the bytes each run read from the card's device (its sectors-read counter) over the
# card's file bytes. Sets up the image, the loop device, the mount and the cgroup, and removes
# them again on exit. Needs root (losetup, mount, cgroup v1 blkio, drop_caches).
#
# usage: bench/import/card_bench.sh OSTREL_CLI [WORK_DIR] [ROUNDS (3)]
# SPEEDS="90 250" (MB/s), METHODS="read ostrel ostrel+backup"; card size as import_bench.sh
# (RAW_COUNT, JPEG_COUNT, VIDEO_COUNT; smaller defaults here so that a run at 90 MB/s is short).
set -euo pipefail

cli=$(readlink -f "${1:?usage: card_bench.sh OSTREL_CLI [WORK_DIR] [ROUNDS]}")
work=${2:-${TMPDIR:-/tmp}/ostrel-card-bench}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
card=$work/card-source   # the generated files, copied onto the image once
raw_count=${RAW_COUNT:-12}
jpeg_count=${JPEG_COUNT:-20}
video_count=${VIDEO_COUNT:-1}
cgroup_root=/sys/fs/cgroup/blkio
[ -w "$cgroup_root" ] || { echo "cgroup v1 blkio is not writable here ($cgroup_root)" >&2; exit 2; }
. "$here/card_common.sh"
. "$here/../throttled_card.sh"
can_drop=yes
(echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null || { echo "drop_caches is not writable" >&2; exit 2; }

mkdir -p "$work"
make_card
bytes=$(find "$card" -type f ! -name '.*' -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$card" -type f ! -name '.*' | wc -l)

image=$work/card.img
mnt=$work/mnt
group=$cgroup_root/ostrel-card-bench-$$
loop=
trap 'release_throttled_card "$mnt"' EXIT

# The image: the files plus a fifth for the file system, exFAT as a camera formats a card when
# this kernel reads exFAT, else ext4 without a journal.
image_mib=$(( bytes / 1048576 * 5 / 4 + 64 ))
rm -f "$image"
truncate -s "${image_mib}M" "$image"
modprobe exfat 2>/dev/null || true
if grep -qw exfat /proc/filesystems; then
  card_fs=exFAT
  mkfs.exfat "$image" > /dev/null
else
  card_fs=ext4
  mkfs.ext4 -q -F -O ^has_journal "$image"
fi
loop=$(losetup --find --show "$image")
mkdir -p "$mnt"
mount "$loop" "$mnt"
cp -r "$card/DCIM" "$mnt/"
sync
umount "$mnt"
mount -o ro "$loop" "$mnt"
device=$(lsblk -ndo MAJ:MIN "$loop" | tr -d ' ')
mkdir "$group"
name=$(basename "$loop")

echo "card: $files files, $bytes bytes ($((bytes >> 20)) MiB) on $loop ($device), $card_fs, mounted at $mnt"
echo "cpus: $(nproc), rounds: $rounds"

sectors_read() { awk '{print $3}' "/sys/block/$name/stat"; }

# run NAME COMMAND: one cold run inside the throttled group; prints "NAME seconds card_bytes".
run() {
  local label=$1
  shift
  rm -rf "$work/out" "$work/data"
  mkdir -p "$work/out/backup" "$work/data"
  sync
  echo 3 > /proc/sys/vm/drop_caches
  local before after start end
  before=$(sectors_read)
  start=$(date +%s.%N)
  XDG_DATA_HOME=$work/data bash -c "echo \$\$ > '$group/cgroup.procs' && $*" > /dev/null
  end=$(date +%s.%N)
  after=$(sectors_read)
  echo "$label $(echo "$end - $start" | bc) $(( (after - before) * 512 ))"
}
# In the import's order: the scan lists the card's files sorted by name within each folder.
read_card() { run read "find '$mnt' -type f ! -name '.*' -print0 | sort -z | xargs -0 cat > /dev/null"; }
run_ostrel() {
  run ostrel "'$cli' import '$mnt' '$work/out' --folder-name shoot --kinds raw,jpeg,video --json > '$work/report.json' && sync"
}
run_ostrel_backup() {
  run ostrel+backup "'$cli' import '$mnt' '$work/out' --folder-name shoot --backup '$work/out/backup' --kinds raw,jpeg,video --json > '$work/report.json' && sync"
}
declare -A method_of=([read]=read_card [ostrel]=run_ostrel [ostrel+backup]=run_ostrel_backup)
read -r -a names <<< "${METHODS:-read ostrel ostrel+backup}"

for speed in ${SPEEDS:-90 250}; do
  echo "$device $((speed * 1000000))" > "$group/blkio.throttle.read_bps_device"
  results=$work/results-$speed.txt
  : > "$results"
  for ((r = 1; r <= rounds; r++)); do
    for ((m = 0; m < ${#names[@]}; m++)); do
      n=${names[(m + r - 1) % ${#names[@]}]}
      "${method_of[$n]:?unknown method $n}" | tee -a "$results"
    done
  done
  echo "$device 0" > "$group/blkio.throttle.read_bps_device"
  python3 - "$results" "$bytes" "$speed" <<'PY'
import statistics, sys
rows = {}
order = []
for line in open(sys.argv[1]):
    name, seconds, read = line.split()
    rows.setdefault(name, []).append((float(seconds), int(read)))
    order.append(name)
size, speed = int(sys.argv[2]), sys.argv[3]
base = rows.get("read")
print(f"\ncard read at {speed} MB/s: {'method':14} {'median s':>9} {'x read (per-round median, range)':>34} {'card bytes / card size':>24}")
for name, runs in rows.items():
    s = statistics.median(t for t, _ in runs)
    ratio = "-"
    if base and name != "read":
        ratios = [a[0] / b[0] for a, b in zip(runs, base)]
        ratio = f"{statistics.median(ratios):.3f} ({min(ratios):.3f} - {max(ratios):.3f})"
    reads = max(b for _, b in runs) / size
    print(f"{'':24}{name:14} {s:9.2f} {ratio:>34} {reads:24.3f}")
PY
done

# Shared by the import benchmarks (sourced): the generated card and the cold page cache.
# Expects: work, card, raw_count, jpeg_count, video_count, can_drop (yes/no).
common_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Random bytes in camera-like folders and sizes, made once per work folder.
make_card() {
  [ -f "$work/card.complete" ] && return
  rm -rf "$card"
  mkdir -p "$card/DCIM/100NIKON" "$card/DCIM/101NIKON"
  local i
  for ((i = 1; i <= raw_count; i++)); do
    head -c $((24 << 20)) /dev/urandom > "$card/DCIM/100NIKON/DSC_$(printf %04d "$i").NEF"
  done
  for ((i = 1; i <= jpeg_count; i++)); do
    head -c $((6 << 20)) /dev/urandom > "$card/DCIM/101NIKON/DSC_$(printf %04d "$i").JPG"
  done
  for ((i = 1; i <= video_count; i++)); do
    head -c $((300 << 20)) /dev/urandom > "$card/DCIM/101NIKON/MOV_$(printf %04d "$i").MOV"
  done
  touch "$work/card.complete"
}

# Cold cache: the kernel-wide drop when allowed, else every card and destination file's pages.
cold_cache() {
  sync
  if [ "$can_drop" = yes ]; then
    echo 3 > /proc/sys/vm/drop_caches
  else
    python3 "$common_dir/evict_cache.py" "$card" "$work/out"
  fi
}

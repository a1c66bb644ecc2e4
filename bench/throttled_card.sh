# Shared by the benchmarks that read a card through a cgroup v1 blkio throttle (sourced).
# Expects: cgroup_root, and sets or clears loop (the loop device), group (the cgroup folder)
# and image (the card image file) as it makes them.

# Puts the throttled group's processes back in the root group and removes it, unmounts the
# card's mount point ($1), lets go of the loop device and removes the image: safe to call at any
# stage of the set-up, as a trap on EXIT.
release_throttled_card() {
  set +e
  mountpoint -q "$1" && umount "$1"
  [ -n "$loop" ] && losetup -d "$loop"
  if [ -d "$group" ]; then
    while read -r pid; do echo "$pid" > "$cgroup_root/cgroup.procs"; done < "$group/cgroup.procs"
    rmdir "$group"
  fi
  rm -f "$image"
}

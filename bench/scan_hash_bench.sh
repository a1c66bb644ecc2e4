#!/usr/bin/env bash
# Compares ostrel-cli with the standard tools on a synthetic memory card, side by side:
#   hashing:  ostrel-cli hash   vs  sha256sum  vs  openssl dgst -sha256   (card of SIZE bytes)
#   scanning: ostrel-cli scan   vs  find -printf '%s %T@ %p\n'            (20,000 files, 50 folders)
# Goals: hashing at least as fast as openssl and faster than sha256sum; scanning within 1.5x of find.
#
# usage: bench/scan_hash_bench.sh [SIZE] [OSTREL_CLI]
#   SIZE        card size for the hashing run, e.g. 256M, 1G (default 1G)
#   OSTREL_CLI  the binary to measure (default: $OSTREL_CLI, else ostrel-cli on PATH); build it
#               as Release for meaningful numbers
# Environment: BENCH_DIR (where the card is made, default $TMPDIR or /tmp), RUNS (default 3).
# All runs read from a warm page cache, so the tools compete on CPU work, not on the disk.
set -euo pipefail

size_arg=${1:-1G}
cli=${2:-${OSTREL_CLI:-$(command -v ostrel-cli || true)}}
runs=${RUNS:-3}
if [[ -z "$cli" || ! -x "$cli" ]]; then
  echo "ostrel-cli not found: pass its path as the second argument or set OSTREL_CLI" >&2
  exit 2
fi
for tool in sha256sum openssl find numfmt awk; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
size=$(numfmt --from=iec "$size_arg")

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/ostrel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# best_of CMD...: "<wall> <cpu>", each the smallest of $runs runs in seconds (cpu = user + sys).
# On a shared machine the CPU time is the steadier figure; both are reported.
best_of() {
  local best_wall="" best_cpu="" line wall cpu
  for ((i = 0; i < runs; i++)); do
    line=$({ TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1)
    wall=$(awk '{ print $1 }' <<<"$line")
    cpu=$(awk '{ printf "%.3f", $2 + $3 }' <<<"$line")
    if [[ -z "$best_wall" ]] || awk -v t="$wall" -v b="$best_wall" 'BEGIN { exit !(t < b) }'; then best_wall=$wall; fi
    if [[ -z "$best_cpu" ]] || awk -v t="$cpu" -v b="$best_cpu" 'BEGIN { exit !(t < b) }'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}
wall() { echo "${1% *}"; }
cpu() { echo "${1#* }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mibps() { awk -v bytes="$size" -v t="$1" 'BEGIN { printf "%.0f", (t > 0 ? bytes / 1048576 / t : 0) }'; }
verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print (r <= limit ? "met" : "MISSED") }'; }

# ---- Hashing card: raw files, JPEGs and one long video, like a day's shooting --------------
echo "making a ${size_arg} card in $work ..." >&2
card="$work/card/DCIM/100NIKON"
mkdir -p "$card"
remaining=$size
n=1
video=$((size / 4))
if ((video > 0)); then
  head -c "$video" /dev/urandom >"$card/DSC_0000.MOV"
  remaining=$((remaining - video))
fi
while ((remaining > 0)); do
  if ((n % 3 == 0)); then chunk=$((8 * 1048576)); ext=JPG; else chunk=$((25 * 1048576)); ext=NEF; fi
  ((chunk > remaining)) && chunk=$remaining
  head -c "$chunk" /dev/urandom >"$(printf '%s/DSC_%04d.%s' "$card" "$n" "$ext")"
  remaining=$((remaining - chunk))
  n=$((n + 1))
done
mapfile -t files < <(find "$work/card" -type f | sort)
cat "${files[@]}" >/dev/null  # warm the page cache for every tool alike

if ! cmp -s <("$cli" hash -- "${files[@]}") <(sha256sum -- "${files[@]}"); then
  echo "ostrel-cli hash and sha256sum disagree" >&2
  exit 1
fi
t_ostrel=$(best_of "$cli" hash -- "${files[@]}")
t_sha=$(best_of sha256sum -- "${files[@]}")
t_ssl=$(best_of openssl dgst -sha256 "${files[@]}")

# ---- Scanning card: 20,000 files in 50 folders ---------------------------------------------
echo "making a card of 20,000 files in 50 folders ..." >&2
scan_root="$work/scan"
for ((f = 0; f < 50; f++)); do
  folder=$(printf '%s/DCIM/%03dNIKON' "$scan_root" $((100 + f)))
  mkdir -p "$folder"
  (cd "$folder" && seq -f "DSC_%04g" 1 400 | awk '{ e = (NR % 3 == 0) ? ".JPG" : (NR % 50 == 0 ? ".MOV" : ".NEF"); print $0 e }' |
    xargs touch)
done
find "$scan_root" -printf '%s %T@ %p\n' >/dev/null  # warm the dentry and inode caches
"$cli" scan "$scan_root" >/dev/null
count=$("$cli" scan "$scan_root" | wc -l)
if ((count != 20000)); then
  echo "ostrel-cli scan listed $count files, expected 20000" >&2
  exit 1
fi
runs_scan=$((runs < 10 ? 10 : runs))
t_scan=$(runs=$runs_scan best_of "$cli" scan "$scan_root")
t_find=$(runs=$runs_scan best_of find "$scan_root" -printf '%s %T@ %p\n')

# ---- Report --------------------------------------------------------------------------------
report() {  # label seconds-pair
  printf '  %-24s %8.3f s wall %8.3f s cpu' "$1" "$(wall "$2")" "$(cpu "$2")"
  [[ -n "${3:-}" ]] && printf '  %6s MiB/s' "$(mibps "$(wall "$2")")"
  printf '\n'
}
goal() {  # label ours theirs limit
  local rw rc
  rw=$(ratio "$(wall "$2")" "$(wall "$3")")
  rc=$(ratio "$(cpu "$2")" "$(cpu "$3")")
  printf '  %-28s wall %5s  cpu %5s  (goal %s: wall %s, cpu %s)\n' "$1" "$rw" "$rc" "$5" \
    "$(verdict "$rw" "$4")" "$(verdict "$rc" "$4")"
}
printf '\nhashing %s in %d files (best of %d, warm cache)\n' "$size_arg" "${#files[@]}" "$runs"
report "ostrel-cli hash" "$t_ostrel" mib
report "sha256sum" "$t_sha" mib
report "openssl dgst -sha256" "$t_ssl" mib
goal "ratio ostrel/openssl" "$t_ostrel" "$t_ssl" 1.00 "<= 1.00"
goal "ratio ostrel/sha256sum" "$t_ostrel" "$t_sha" 0.999 "< 1.00"
printf '\nscanning 20,000 files in 50 folders (best of %d)\n' "$runs_scan"
report "ostrel-cli scan" "$t_scan"
report "find -printf" "$t_find"
goal "ratio ostrel/find" "$t_scan" "$t_find" 1.50 "<= 1.50"

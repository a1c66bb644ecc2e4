#!/bin/bash
# Import benchmark: a verified ostrel-cli import of a generated card (>= 1 GiB of raw-, JPEG- and
# video-sized files) against a reference verified copy (verified_copy.cpp, built beside the other
# benchmarks: each file streamed and hashed, fdatasync, its pages dropped and read back from the
# disk, 8 files in flight), cp -r, rsync -a and cp followed by openssl dgst, each timed with its
# final sync and started with a cold page cache; then the same with a backup (the import with
# --backup, the reference writing both copies from one read of each file, cp copying twice).
#
# usage: bench/import/import_bench.sh OSTREL_CLI [WORK_DIR] [ROUNDS]
# (ROUNDS defaults to the number of methods, which puts every method in every place of the order
# once; METHODS="ostrel ref cp ..." runs a subset, see the list below.)
# (import_phase_bench, built beside the other benchmarks, splits the import into its phases.)
# On a shared virtual disk the speed of a run depends on what ran just before it: cp -r, for one,
# can take half its usual time right after a run that ended by reading (cp+sha256). Hence the
# rotation, the medians and each round's own ratio; the per-run lines show such outliers.
set -euo pipefail

cli=$(readlink -f "${1:?usage: import_bench.sh OSTREL_CLI [WORK_DIR] [ROUNDS]}")
work=${2:-${TMPDIR:-/tmp}/ostrel-import-bench}
rounds=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# The reference program is built beside ostrel-cli (build/bench/import/verified_copy).
reference=$(readlink -f "${VERIFIED_COPY:-$(dirname "$cli")/../bench/import/verified_copy}")
[ -x "$reference" ] || { echo "verified_copy not found (build the benchmarks or set VERIFIED_COPY)" >&2; exit 2; }
card=$work/card
raw_count=${RAW_COUNT:-24}    # 24 MiB each
jpeg_count=${JPEG_COUNT:-40}  # 6 MiB each
video_count=${VIDEO_COUNT:-2} # 300 MiB each

. "$here/card_common.sh"

# The program's data folder as on a machine that has imported before: its catalog and journal
# made by an untimed import of one small file. Creating them costs a first import some 0.1-0.3 s
# of database syncs here, a fifth of this card's copy time; FRESH_DATA=1 times that too.
seed=$work/seed-card
seed_data() {
  [ "${FRESH_DATA:-0}" = 1 ] && return
  mkdir -p "$seed/DCIM/100SEED"
  head -c 65536 /dev/urandom > "$seed/DCIM/100SEED/SEED_0001.JPG"
  rm -rf "$work/seed-out"
  mkdir -p "$work/seed-out"
  XDG_DATA_HOME=$work/data "$cli" import "$seed" "$work/seed-out" --folder-name seed --kinds jpeg > /dev/null
  rm -rf "$work/seed-out"
}

# run NAME COMMAND...: one timed run into a fresh $work/out; prints "NAME seconds io-line".
run() {
  local name=$1
  shift
  rm -rf "$work/out" "$work/data"
  mkdir -p "$work/out" "$work/data"
  seed_data
  cold_cache
  local line
  line=$(XDG_DATA_HOME=$work/data python3 "$here/io_counters.py" bash -c "$*" 2>&1 >/dev/null | grep '^io ' | tail -1)
  echo "$name $line"
}

mkdir -p "$work"
make_card
files=$(find "$card" -type f ! -name '.*' | wc -l)
bytes=$(find "$card" -type f ! -name '.*' -printf '%s\n' | awk '{s += $1} END {print s}')
if (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then can_drop=yes; else can_drop=no; fi

echo "card: $files files, $bytes bytes ($((bytes >> 20)) MiB) in $card"
echo "page cache: $( [ "$can_drop" = yes ] && echo 'dropped with /proc/sys/vm/drop_caches' || echo 'drop_caches not writable here; card and output pages evicted per file (POSIX_FADV_DONTNEED after sync)')"
echo "cpus: $(nproc), rounds: ${rounds:-one per method}, load: $(cut -d' ' -f1-3 /proc/loadavg), data folder: $( [ "${FRESH_DATA:-0}" = 1 ] && echo 'fresh each run (a first import)' || echo 'made before each run (a later import)')"

results=$work/results.txt
: > "$results"
# A run that did not copy (and back up) every file is named in the output; its time still counts.
check_report() {
  python3 - "$work/report.json" "$files" <<'PY' || true
import json, sys
report = json.load(open(sys.argv[1]))
files = int(sys.argv[2])
backup = report["backup"]["copied"] if report["backupFolder"] is not None else files
if report["outcome"] != "Success" or report["copied"] != files or backup != files:
    bad = [(r["fileName"], r["errorCode"]) for r in report["results"] + report["backup"]["results"]
           if r["status"] not in ("Copied", "AlreadyPresent")]
    print(f"!! import: {report['outcome']}, {report['copied']} copied, backup {backup}, not copied: {bad}")
    sys.exit(1)
PY
}
run_ostrel() {
  run ostrel "'$cli' import '$card' '$work/out' --folder-name shoot --kinds raw,jpeg,video --json > '$work/report.json' && sync" | tee -a "$results"
  check_report
}
run_ostrel_backup() {
  run ostrel+backup "mkdir -p '$work/out/backup' && '$cli' import '$card' '$work/out' --folder-name shoot --backup '$work/out/backup' --kinds raw,jpeg,video --json > '$work/report.json' && sync" | tee -a "$results"
  check_report
}
run_ref() { run ref "'$reference' '$card' '$work/out/shoot' && sync" | tee -a "$results"; }
run_ref_backup() {
  run ref+backup "'$reference' '$card' '$work/out/shoot' '$work/out/backup/shoot' && sync" | tee -a "$results"
}
run_cp() { run cp "cp -r '$card' '$work/out/shoot' && sync" | tee -a "$results"; }
run_cp_backup() {
  run cp+backup "cp -r '$card' '$work/out/shoot' && mkdir -p '$work/out/backup' && cp -r '$card' '$work/out/backup/shoot' && sync" | tee -a "$results"
}
run_rsync() { run rsync "rsync -a '$card/' '$work/out/shoot/' && sync" | tee -a "$results"; }
run_cp_sha() {
  run cp+sha256 "cp -r '$card' '$work/out/shoot' && sync && find '$card' '$work/out/shoot' -type f ! -name '.*' -print0 | xargs -0 openssl dgst -sha256 > /dev/null" | tee -a "$results"
}

# Each round starts with the next method in turn: what one run leaves to the disk (writeback,
# discards of the output just deleted) then weighs on every method alike.
declare -A method_of=([ostrel]=run_ostrel [ref]=run_ref [cp]=run_cp [ostrel+backup]=run_ostrel_backup
                      [ref+backup]=run_ref_backup [cp+backup]=run_cp_backup [rsync]=run_rsync
                      [cp+sha256]=run_cp_sha)
read -r -a names <<< "${METHODS:-ostrel ref cp ostrel+backup ref+backup cp+backup rsync cp+sha256}"
methods=()
for name in "${names[@]}"; do methods+=("${method_of[$name]:?unknown method $name}"); done
rounds=${rounds:-${#methods[@]}}
for ((r = 1; r <= rounds; r++)); do
  for ((m = 0; m < ${#methods[@]}; m++)); do
    "${methods[(m + r - 1) % ${#methods[@]}]}"
  done
done

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg), cpus: $(nproc)"
python3 - "$results" "$files" "$bytes" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, rest = line.split(" ", 1)
    values = dict(re.findall(r"(\w+)=([\d.]+)", rest))
    rows.setdefault(name, []).append({k: float(v) for k, v in values.items()})
files, size = int(sys.argv[2]), int(sys.argv[3])
cp_median = statistics.median(r["seconds"] for r in rows["cp"]) if "cp" in rows else None
print(f"\n{'method':10} {'best s':>7} {'median s':>9} {'x cp':>6} {'MiB/s':>7} {'read/file':>10} {'written/file':>13} {'read/data':>10} {'written/data':>13}")
for name, runs in rows.items():
    s = statistics.median(r["seconds"] for r in runs)
    rb = statistics.median(r["read_bytes"] for r in runs)
    wb = statistics.median(r["write_bytes"] for r in runs)
    best = min(r["seconds"] for r in runs)
    print(f"{name:10} {best:7.2f} {s:9.2f} {s / cp_median if cp_median else 0:6.2f} {size / s / 2**20:7.0f} {rb / files / 2**20:8.1f}Mi {wb / files / 2**20:11.1f}Mi {rb / size:10.2f} {wb / size:13.2f}")
# The disk's speed drifts between rounds; each round's own ratio cancels most of that. A method
# with a backup is paired with the reference and cp that make the backup too.
seconds = {name: [r["seconds"] for r in runs] for name, runs in rows.items()}
def base(name, kind):
    wanted = kind + ("+backup" if name.endswith("+backup") else "")
    return wanted if wanted in seconds else None
print(f"\n{'method':14} {'per-round x ref':>16} {'range':>13} {'per-round x cp':>15} {'range':>13}")
for name in rows:
    line = f"{name:14}"
    for kind, width in (("ref", 16), ("cp", 15)):
        other = base(name, kind)
        if other is None:
            line += f" {'-':>{width}} {'':>13}"
            continue
        ratios = [a / b for a, b in zip(seconds[name], seconds[other])]
        line += f" {statistics.median(ratios):{width}.2f} {min(ratios):5.2f} - {max(ratios):5.2f}"
    print(line)
print("\nread/written = bytes the storage device served or took (read_bytes/write_bytes of /proc/self/io);"
      " per file = total / files; per data = total / card bytes.")
PY

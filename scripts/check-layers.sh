#!/usr/bin/env bash
# Fails when a folder includes a folder above its layer, so the library graph stays a ladder:
#   platform <- settings <- naming
#   platform <- records, sources, photos
#   {settings, naming, records, sources, photos} <- import <- cli
#   engine <- <subsystem>/ui (Qt) <- app
# Usage: check-layers.sh [SOURCE_ROOT]   (prints each offending include; exit 1 when any)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

engine="platform settings naming records sources photos import"
# What each engine folder may include besides itself.
declare -A allowed=(
  [platform]=""
  [settings]="platform"
  [naming]="platform settings"
  [records]="platform"
  [sources]="platform"
  [photos]="platform"
  [import]="platform settings naming records sources photos"
  [cli]="platform settings naming records sources photos import"
)

bad=0
check() {  # check FILE ALLOWED-TOP-FOLDERS (a folder's own includes always pass)
  local file=$1 allow=$2 own=$3 line target
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    case "$target" in
      */*) ;;
      *) continue ;;  # a header beside the file
    esac
    local top=${target%%/*}
    local rest=${target#*/}
    # <subsystem>/ui/... is its own layer, above the whole engine.
    if [[ $rest == ui/* ]]; then top="$top/ui"; fi
    [[ $top == "$own" ]] && continue
    [[ " $allow " == *" $top "* ]] && continue
    [[ $top == tests || $top == tests/* ]] && continue
    echo "$file: includes \"$target\", above its layer"
    bad=1
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
}

files_of() { find "$1" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort; }

for folder in $engine cli; do
  for f in $(files_of "$folder"); do check "$f" "${allowed[$folder]}" "$folder"; done
done
# The Qt layer: any engine folder and any other ui folder, never app/.
ui_tops=$(for d in */ui; do [ -d "$d" ] && printf '%s ' "$d"; done)
for d in */ui; do
  [ -d "$d" ] || continue
  for f in $(files_of "$d"); do check "$f" "$engine $ui_tops" "$d"; done
done
exit $bad

#!/usr/bin/env bash
# Installs what is missing, builds Ostrel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/app/ostrel ]; then
  exec build/app/ostrel
fi
exec build/cli/ostrel-cli "$@"

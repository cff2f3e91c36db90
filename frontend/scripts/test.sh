#!/usr/bin/env bash
# Runs every check of the front end (npm run test:ci) under the pinned Node.js
# with the locked packages. Its last line is "frontend: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-node.sh
source scripts/npm-install.sh
NO_COLOR=1 npm run --silent test:ci

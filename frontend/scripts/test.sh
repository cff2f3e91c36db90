#!/usr/bin/env bash
# Runs every check of the front end (npm run test:ci) under the pinned Node.js
# with the locked packages. Its last line is "frontend: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
# Installing waits for a build in progress (build.sh holds the same lock).
mkdir -p .toolchain
exec 9>.toolchain/build.lock
flock 9
source scripts/ensure-node.sh
source scripts/npm-install.sh
exec 9>&-
NO_COLOR=1 npm run --silent test:ci

#!/usr/bin/env bash
# Builds the front end into frontend/dist/ (index.html and assets/), the files
# the program embeds. Installs the pinned Node.js and the locked packages first
# when needed; does nothing when dist/ is already built from the same inputs.
# Writes only frontend/dist/ (plus node_modules/ and the git-ignored .toolchain/).
set -euo pipefail
cd "$(dirname "$0")/.."
# One build at a time: several build folders may ask for the front end at once.
mkdir -p .toolchain
exec 9>.toolchain/build.lock
flock 9
source scripts/ensure-node.sh
source scripts/npm-install.sh

# Everything the build reads (files, and the build settings taken from the
# environment); a changed, added or removed file changes the stamp.
stamp=$(
  {
    node --version
    echo "MQ_CONTACT_EMAIL=${MQ_CONTACT_EMAIL:-}"
    echo "VITE_MQ_FEEDBACK_URL=${VITE_MQ_FEEDBACK_URL:-}"
    find index.html package-lock.json tsconfig.json vite.config.ts src -type f ! -name '*.test.*' -print0 |
      sort -z | xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1
)
stamp_file=node_modules/.mq-dist-stamp
if [[ -f dist/index.html && -f $stamp_file && $(cat "$stamp_file") == "$stamp" ]]; then
  exit 0
fi

rm -f "$stamp_file"
npx --no-install vite build --logLevel warn
echo "$stamp" >"$stamp_file"

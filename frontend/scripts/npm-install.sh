# Sourced by the front end's scripts after ensure-node.sh: installs the locked
# packages exactly (npm ci), again whenever package-lock.json changes.
if ! cmp -s package-lock.json node_modules/.package-lock.json.installed 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.installed
fi

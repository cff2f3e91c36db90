// The front end's whole check, as CI runs it: typecheck, unit tests, build,
// then the smoke test in headless Chromium on the build. Every step runs even
// after a failure. The last line is "frontend: N passed, N failed" (each unit
// and smoke test counts one, the typecheck and the build one each); the exit
// status is non-zero on any failure or when no test ran.

import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));
const results = join(root, "test-results");
mkdirSync(results, { recursive: true });

let passed = 0;
let failed = 0;

function run(title, command, args) {
  console.log(`\n== ${title}`);
  const status = spawnSync(command, args, { cwd: root, stdio: "inherit", env: process.env }).status;
  return status === 0;
}

function step(title, command, args) {
  if (run(title, command, args)) passed++;
  else failed++;
}

const bin = (name) => join(root, "node_modules", ".bin", name);

step("typecheck", bin("tsc"), ["--noEmit", "-p", "."]);

const vitestReport = join(results, "vitest.json");
rmSync(vitestReport, { force: true });
const vitestOk = run("unit tests", bin("vitest"), [
  "run",
  "--reporter=default",
  "--reporter=json",
  `--outputFile.json=${vitestReport}`,
]);
if (existsSync(vitestReport)) {
  const report = JSON.parse(readFileSync(vitestReport, "utf8"));
  passed += report.numPassedTests;
  failed += report.numFailedTests;
  if (report.numTotalTests === 0 || (!vitestOk && report.numFailedTests === 0)) failed++;
} else {
  failed++;
}

step("build", "bash", [join(root, "scripts", "build.sh")]);

const smoke = spawnSync("node", [join(root, "test", "smoke.mjs")], { cwd: root, encoding: "utf8", env: process.env });
console.log("\n== smoke test");
process.stdout.write(smoke.stdout ?? "");
process.stderr.write(smoke.stderr ?? "");
const counts = /^smoke: (\d+) passed, (\d+) failed$/m.exec(smoke.stdout ?? "");
if (counts) {
  passed += Number(counts[1]);
  failed += Number(counts[2]);
  if (smoke.status !== 0 && Number(counts[2]) === 0) failed++;
} else {
  failed++;
}

console.log(`frontend: ${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 && passed > 0 ? 0 : 1;

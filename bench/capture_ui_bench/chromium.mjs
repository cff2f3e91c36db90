// The peer of capture_ui_bench's editor half: the same image editor page,
// built, in Debian's headless Chromium over the fake back end, on the same
// picture and at the program's window size, measured by the same in-page
// script (drag.js).
//
//   node bench/capture_ui_bench/chromium.mjs <picture.png> <width> <height> <annotations> <dragMs>
//
// Prints one JSON line: drag.js's answer.

import { readFileSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { join } from "node:path";

const here = fileURLToPath(new URL(".", import.meta.url));
const frontend = join(here, "..", "..", "frontend");
const { chromium } = await import(pathToFileURL(join(frontend, "node_modules", "playwright-core", "index.mjs")).href);
const { startFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-backend.mjs")).href);

const [picture, width, height, count, dragMs] = process.argv.slice(2);
const measure = readFileSync(join(here, "drag.js"), "utf8");
const label = "editor_1";
const path = "/captures/bench.png";

const server = await startFakeBackend({ dist: join(frontend, "dist") });
server.backend.state.files.set(path, readFileSync(picture));
if (!server.backend.state.windows.includes(label)) server.backend.state.windows.push(label);
const browser = await chromium.launch({
  executablePath: process.env.MQ_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await (await browser.newContext({ viewport: { width: Number(width), height: Number(height) } })).newPage();
  await page.goto(`${server.url}/?window=${label}#/editor?id=1&path=${encodeURIComponent(path)}&x=0&y=0`);
  await page.locator('[data-testid="editor-canvas"] canvas').first().waitFor({ timeout: 60000 });
  const result = await page.evaluate(`(${measure})(${Number(count)}, ${Number(dragMs)})`);
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
  await server.close();
}

// The settings window's show-to-fresh-values time in Debian's headless
// Chromium over the fake back end, the peer of bench/settings_ui_bench: a
// setting is changed behind the hidden window, the window gains the focus
// (the shell's "window://focus-changed"), and the time runs until the page
// shows the new value and has painted it.
//
//   node test/settings-show-bench.mjs [--shows N]
//
// Prints one line: "shows-ms v1 v2 ...". Needs a built dist/.

import { existsSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeBackend } from "./fake-backend.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const dist = join(here, "..", "dist");
const executablePath = process.env.MQ_CHROMIUM ?? "/usr/bin/chromium";
const at = process.argv.indexOf("--shows");
const shows = at > 0 ? Number(process.argv[at + 1]) : 20;

if (!existsSync(join(dist, "index.html"))) throw new Error(`no build in ${dist}`);

const server = await startFakeBackend({ dist });
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await (await browser.newContext({ viewport: { width: 800, height: 750 } })).newPage();
  await page.goto(`${server.url}/?window=settings#/settings`);
  await page.locator('input[aria-label="enableSound"]').waitFor({ timeout: 30000 });
  const samples = [];
  for (let i = 0; i < shows; i++) {
    const expected = !server.backend.state.config.enableSound;
    server.backend.state.config.enableSound = expected;
    await page.evaluate(() => {
      window.__mqShownAt = performance.now();
    });
    server.deliver("window://focus-changed", { label: "settings", focused: true }, "settings");
    const ms = await page.evaluate(
      (want) =>
        new Promise((done) => {
          const frame = () => new Promise((r) => requestAnimationFrame(r));
          const poll = async () => {
            const input = document.querySelector('input[aria-label="enableSound"]');
            if (input && input.checked === want) {
              await frame();
              await frame();
              done(performance.now() - window.__mqShownAt);
            } else {
              requestAnimationFrame(poll);
            }
          };
          void poll();
        }),
      expected,
    );
    samples.push(ms);
    server.deliver("window://focus-changed", { label: "settings", focused: false }, "settings");
  }
  console.log(`shows-ms ${samples.map((v) => v.toFixed(2)).join(" ")}`);
} finally {
  await browser.close();
  await server.close();
}

// The fill-in window's page in Debian's headless Chromium over the fake back
// end, for fillin_ui_bench to set beside the program: the same page (the
// built front end), the same copy-only requests of a snippet with three
// fields, each cancelled with Escape. Prints one line per request: the
// milliseconds from the page receiving the request to the second animation
// frame after its form rendered (the page's own performance marks).
//
//   node chromium_side.mjs <frontend dir> <requests>

import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [frontend, countText] = process.argv.slice(2);
const count = Number(countText);
const require = createRequire(join(frontend, "package.json"));
const { chromium } = require("playwright-core");
const { startFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-backend.mjs")).href);
const { createFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-table.mjs")).href);

const CONTENT = "Dear %filltext&name=who%, about %fillarea&name=topic%: %fillmenu&name=tone&opt=warm&opt=formal%";
const backend = createFakeBackend({
  snippets: [{ key: "snippet_id_bench", description: "Bench", files: [{ key: "file_id_bench", filename: "b.txt", content: CONTENT, env: "plain", abbr: "" }] }],
});
const server = await startFakeBackend({ dist: join(frontend, "dist"), backend });
const browser = await chromium.launch({
  executablePath: process.env.MQ_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage({ viewport: { width: 500, height: 400 } });
  await page.goto(`${server.url}/?window=fillin#/fillin`);
  await page.locator(".mq-fillin-waiting").waitFor({ timeout: 30000 });
  const marks = (name) => page.evaluate((n) => performance.getEntriesByName(n).map((e) => e.startTime), name);
  for (let i = 0; i < count; i++) {
    await backend.table.run_copy_only({ fileKey: "file_id_bench" }, { label: "main", emit: server.deliver });
    await page.waitForFunction((n) => performance.getEntriesByName("fillin-painted").length === n, i + 1, { timeout: 30000 });
    const [arrived, painted] = [(await marks("fillin-request"))[i], (await marks("fillin-painted"))[i]];
    console.log((painted - arrived).toFixed(3));
    await page.keyboard.press("Escape");
    await page.locator(".mq-fillin-waiting").waitFor({ timeout: 30000 });
  }
} finally {
  await browser.close();
  await server.close();
}

// The peer of main_ui_bench: the same main page, built, in Debian's headless
// Chromium over the fake back end, with a library of the same shape, measured
// by the same in-page script (scroll.js).
//
//   node bench/main_ui_bench/chromium.mjs <snippets>
//
// Prints one JSON line: {loadMs, frames, maxGapMs, scrollMs}.

import { readFileSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { join } from "node:path";

const here = fileURLToPath(new URL(".", import.meta.url));
const frontend = join(here, "..", "..", "frontend");
const { chromium } = await import(pathToFileURL(join(frontend, "node_modules", "playwright-core", "index.mjs")).href);
const { startFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-backend.mjs")).href);
const { createFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-table.mjs")).href);

const snippets = Number(process.argv[2] ?? 10000);
const measure = readFileSync(join(here, "scroll.js"), "utf8");

// 100 groups, some nested, and `snippets` snippets in the group "Big".
const backend = createFakeBackend();
const call = (cmd, args) => backend.table[cmd](args, {});
const root = "group_root_id_local";
const big = call("create_group", { title: "Big", superKey: root }).key;
let groups = 1;
for (let i = 1; groups < 100; i++) {
  const area = call("create_group", { title: `Area ${i}`, superKey: root }).key;
  groups++;
  for (let j = 1; j <= 4 && groups < 100; j++, groups++) call("create_group", { title: `Topic ${i}.${j}`, superKey: area });
}
for (let i = 0; i < snippets; i++) {
  const raw = { description: `Reply ${i}`, files: [{ filename: `reply${i}.txt`, content: `Dear customer, about order ${i}`, env: "plain", abbr: `r${i}` }], public: false };
  call("create_snippet", { rawSnippet: JSON.stringify(raw), groupId: big });
}

const server = await startFakeBackend({ dist: join(frontend, "dist"), backend });
const browser = await chromium.launch({
  executablePath: process.env.MQ_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 760 } })).newPage();
  await page.addInitScript(() => localStorage.setItem("mirabelquill-language", '"en"'));
  await page.goto(`${server.url}/?window=main#/`);
  await page.locator('[role="treeitem"]', { hasText: "Big" }).first().waitFor({ timeout: 60000 });
  const result = await page.evaluate(`(${measure})("Big")`);
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
  await server.close();
}

// The peer of editor_ui_bench: the same build of the main page in Debian's
// headless Chromium over the fake back end, the same library, measured by the
// same in-page script (open.js).
//
//   node bench/editor_ui_bench/chromium.mjs <opens>
//
// Prints one JSON line: {"opens": [ms, ...]}.

import { readFileSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { join } from "node:path";

const here = fileURLToPath(new URL(".", import.meta.url));
const frontend = join(here, "..", "..", "frontend");
const { chromium } = await import(pathToFileURL(join(frontend, "node_modules", "playwright-core", "index.mjs")).href);
const { startFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-backend.mjs")).href);
const { createFakeBackend } = await import(pathToFileURL(join(frontend, "test", "fake-table.mjs")).href);

const opens = Number(process.argv[2] ?? 20);
const measure = readFileSync(join(here, "open.js"), "utf8");
const big = readFileSync(0, "utf8"); // the same 100 KB text as the program's, on stdin

const backend = createFakeBackend();
const call = (cmd, args) => backend.table[cmd](args, {});
const group = call("create_group", { title: "Bench", superKey: "group_root_id_local" }).key;
for (const [filename, content] of [["small.txt", "small file"], ["big.txt", big]]) {
  const raw = { description: "", files: [{ filename, content, env: "plain", abbr: "" }], public: false };
  call("create_snippet", { rawSnippet: JSON.stringify(raw), groupId: group });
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
  await page.locator('[role="treeitem"]', { hasText: "Bench" }).first().waitFor({ timeout: 60000 });
  const times = [];
  for (let i = 0; i < opens; i++) times.push(await page.evaluate(`(${measure})("Bench", "small.txt", "big.txt")`));
  console.log(JSON.stringify({ opens: times }));
} finally {
  await browser.close();
  await server.close();
}

// Smoke test of the built front end in headless Chromium (Debian's), over the
// fake back end: the main page shows the fake library's tree after the
// readiness gate, the settings window shows each of its panels, an unknown
// route renders nothing, the clipboard window lists a history of hostile
// texts as text, the small windows (search, fill-in, toast, toolbar) work over
// the fake back end, which sends them a fill-in request and a toolbar code,
// the capture page shows a raw frame the fake back end announces and copies a
// dragged region, the editor shows a picture with its tools, the pin window
// its picture, capture and small windows start transparent, and no page
// writes an error to its console. Each page, in each state it is shown in,
// is checked in the light and the dark theme with axe-core's colour-contrast
// rule (WCAG 2.1 AA: 4.5:1 for text, 3:1 for large text). Screenshots go to
// test-results/.
//
// Ends with the line "smoke: N passed, N failed"; exits non-zero on a failure.

import { mkdirSync, existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeBackend } from "./fake-backend.mjs";
import { createFakeBackend } from "./fake-table.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const dist = join(here, "..", "dist");
const results = join(here, "..", "test-results");
const executablePath = process.env.MQ_CHROMIUM ?? "/usr/bin/chromium";

// The main page; the other windows have checks of their own below.
const ROUTES = [["/", "main"]];

// A 40 x 30 PNG of one blue, the picture the capture windows show.
const FIXTURE_PNG =
  "iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAIAAADRv8uKAAAAK0lEQVR4nO3NMQ0AAAgDsClCJjLRggw4mvRvqudExGKxWCwWi8VisVj8N17Qj1zKWhSrigAAAABJRU5ErkJggg==";

const SNIPPETS = [
  {
    key: "snippet_id_1",
    description: "Signature",
    files: [{ key: "file_id_sig0001", filename: "sig.txt", content: "Best regards, %filltext&name=who&default=Ann%", env: "plain", abbr: "sig;" }],
  },
];

// A clipboard history with hostile texts: markup, a very long line, right-to-left script.
const CLIPBOARD_ITEMS = [
  ["<img src=x onerror=\"document.title='pwned'\"><b>not bold</b>", "text"],
  ["שלום עולם — مرحبا بالعالم", "text"],
  [`long ${"x".repeat(5000)}`, "text"],
  ["https://example.org/page", "text", "url"],
].map(([value, group, subtype], i) => ({
  id: `clip_smoke_${i}`,
  type: "text",
  value,
  search: value,
  group,
  favorite: i === 1,
  createTime: new Date(Date.UTC(2026, 11, 17, 12, 0, 0) - i * 60_000).toISOString(),
  hash: `h${i}`,
  ...(subtype ? { subtype } : {}),
}));

/** A raw frame file: width and height (u32 little-endian), then RGBA rows of a left-to-right gradient over a blue field. */
function rawFrame(width, height) {
  const bytes = Buffer.alloc(8 + width * height * 4);
  bytes.writeUInt32LE(width, 0);
  bytes.writeUInt32LE(height, 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = 8 + (y * width + x) * 4;
      bytes[at] = Math.floor((x / width) * 255);
      bytes[at + 1] = Math.floor((y / height) * 160);
      bytes[at + 2] = 200;
      bytes[at + 3] = 255;
    }
  }
  return bytes.toString("base64");
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const THEMES = ["light", "dark"];
// What fails the contrast rule, "page (theme): element: why", for the check at the end.
const contrastFailures = [];

/**
 * Runs the colour-contrast rule over a page as it is shown now, in each theme.
 * The theme is switched through the shared storage from `switcher`, another
 * page of the same origin, which every open window follows at once, as it
 * does when the settings change it.
 */
async function checkContrast(switcher, page, where) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  for (const theme of THEMES) {
    await switcher.evaluate((value) => window.localStorage.setItem("theme", JSON.stringify(value)), theme);
    // Pages drawn in colours of their own (the capture and image editor
    // windows) do not follow the theme: they are checked once, as they are.
    const follows = await page
      .waitForFunction((dark) => (document.body.getAttribute("theme-mode") === "dark") === dark, theme === "dark", { timeout: 3000 })
      .then(
        () => true,
        () => false,
      );
    if (!follows && theme !== THEMES[0]) break;
    await page.waitForTimeout(400); // the UI library's colour transitions
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, { runOnly: { type: "rule", values: ["color-contrast"] }, resultTypes: ["violations"] });
      return result.violations.flatMap((v) => v.nodes.map((n) => `${n.target.join(" ")}: ${n.any.map((c) => c.message).join("; ")}`));
    });
    for (const v of violations) contrastFailures.push(`${where} (${follows ? theme : "own colours"}): ${v}`);
    if (violations.length) await page.screenshot({ path: join(results, `contrast-${where.replace(/\W+/g, "-")}-${theme}.png`) });
  }
  await switcher.evaluate(() => window.localStorage.setItem("theme", JSON.stringify("light")));
}

const transparent = (page) =>
  page.evaluate(() =>
    [document.documentElement, document.body, document.getElementById("root")].map((el) => getComputedStyle(el).backgroundColor),
  );

let passed = 0;
let failed = 0;
const consoleErrors = [];

async function check(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok   ${name}`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name}\n     ${String(error?.message ?? error).split("\n").join("\n     ")}`);
  }
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  if (!existsSync(join(dist, "index.html"))) throw new Error(`no build in ${dist}: run scripts/build.sh first`);
  if (!existsSync(executablePath)) throw new Error(`no browser at ${executablePath} (Debian package chromium)`);
  mkdirSync(results, { recursive: true });

  const backend = createFakeBackend({ snippets: SNIPPETS, clipboardItems: CLIPBOARD_ITEMS });
  backend.table.create_group({ title: "Work", superKey: "group_root_id_local" }, {});
  const docs = backend.table.create_group({ title: "Docs", superKey: "group_root_id_local" }, {});
  for (const file of [
    { filename: "demo.js", content: "const greeting = '%cv%';", env: "js", abbr: "demo" },
    { filename: "note.html", content: "<p>Rich <b>note</b></p>", env: "rich", abbr: "" },
  ]) {
    backend.table.create_snippet({ rawSnippet: JSON.stringify({ description: "", files: [file] }), groupId: docs.key }, {});
  }
  const server = await startFakeBackend({ dist, backend });
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  // One context: every window of the program shares one origin and its storage.
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });

  // Opening a page stands for the shell creating its window.
  const open = async (route, label) => {
    if (!server.backend.state.windows.includes(label)) server.backend.state.windows.push(label);
    const page = await context.newPage();
    page.on("console", (message) => {
      if (message.type() === "error") consoleErrors.push(`${route}: ${message.text()}`);
    });
    page.on("pageerror", (error) => consoleErrors.push(`${route}: ${error.message}`));
    await page.goto(`${server.url}/?window=${encodeURIComponent(label)}#${route}`);
    return page;
  };

  try {
    const switcher = await context.newPage();
    await switcher.goto(`${server.url}/theme-switcher`);
    const pages = new Map();
    for (const [route, label] of ROUTES) {
      const name = route === "/" ? "the main page renders the library over the fake tree" : `route ${route} renders after the gate and shows the version`;
      await check(name, async () => {
        const page = await open(route, label);
        pages.set(route, page);
        const path = route.split("?")[0];
        await page.locator(`[data-route="${path}"]`).waitFor({ timeout: 15000 });
        if (route === "/") {
          await page.locator('[role="treeitem"]', { hasText: "Work" }).waitFor({ timeout: 15000 });
          await page.locator('[data-testid="status-bar"]', { hasText: "No group selected" }).waitFor({ timeout: 15000 });
        } else {
          await page.locator('[data-testid="version"]', { hasText: "5.3.2" }).waitFor({ timeout: 15000 });
        }
        await page.screenshot({ path: join(results, `route-${label}.png`) });
        await checkContrast(switcher, page, `route ${route}`);
      });
    }

    await check("the snippet editor shows a code file in Monaco and a rich file in the rich editor", async () => {
      const page = pages.get("/");
      const requests = [];
      page.on("request", (request) => requests.push(request.url()));
      await page.locator('[role="treeitem"]', { hasText: "Docs" }).click();
      await page.locator('[data-testid="snippet-list"] [role="option"]', { hasText: "demo.js" }).click();
      await page.locator(".monaco-editor .view-lines", { hasText: "const greeting" }).waitFor({ timeout: 30000 });
      await page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => /ts\.worker/.test(e.name)), null, { timeout: 30000 });
      const outside = [...requests, ...(await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name)))].filter(
        (url) => !url.startsWith(server.url) && !url.startsWith("data:") && !url.startsWith("blob:"),
      );
      assert(outside.length === 0, `requests to other hosts: ${outside.join(", ")}`);
      await page.screenshot({ path: join(results, "snippet-editor-code.png") });
      await checkContrast(switcher, page, "main page with the code editor");
      await page.locator('[data-testid="snippet-list"] [role="option"]', { hasText: "note.html" }).click();
      await page.locator(".ProseMirror", { hasText: "Rich note" }).waitFor({ timeout: 15000 });
      assert((await page.locator(".ProseMirror strong").innerText()) === "note", "the bold word is not bold");
      await page.screenshot({ path: join(results, "snippet-editor-rich.png") });
      await checkContrast(switcher, page, "main page with the rich editor");
    });

    await check("the clipboard window lists the history, markup as text", async () => {
      const page = await open("/clipboard", "clipboard");
      await page.locator('[data-testid="clipboard-row"]').nth(3).waitFor({ timeout: 15000 });
      await page.locator('[data-testid="clipboard-total"]', { hasText: "4 items" }).waitFor({ timeout: 15000 });
      const first = await page.locator('[data-testid="clipboard-row"]').first().innerText();
      assert(first.includes("<b>not bold</b>"), `markup not shown as text: ${first}`);
      assert((await page.locator(".clip-row img").count()) === 0, "an <img> from a copied text reached the page");
      assert((await page.title()) !== "pwned", "copied markup ran");
      await page.screenshot({ path: join(results, "clipboard-history.png") });
      await checkContrast(switcher, page, "clipboard history");
    });

    await check("the settings window shows every panel", async () => {
      const page = await open("/settings", "settings");
      await page.locator('[data-tab="general"]').waitFor({ timeout: 15000 });
      const keys = await page.locator("[data-tab]").evaluateAll((tabs) => tabs.map((tab) => tab.getAttribute("data-tab")));
      assert(keys.length === 12, `tabs: ${keys.join(", ")}`);
      for (const key of keys) {
        await page.locator(`[data-tab="${key}"]`).click();
        await page.locator(`[data-panel="${key}"]`).waitFor({ state: "visible", timeout: 15000 });
        await page.screenshot({ path: join(results, `settings-${key}.png`) });
        const cut = await page.evaluate(() =>
          [...document.querySelectorAll("[data-panel] .semi-select-selection-text")]
            .filter((e) => e.offsetParent !== null && e.scrollWidth > e.clientWidth)
            .map((e) => e.textContent),
        );
        assert(cut.length === 0, `the ${key} panel cuts the chosen option of a selector: ${cut.join(", ")}`);
        await checkContrast(switcher, page, `settings ${key}`);
      }
      await page.close();
    });

    await check("the editor shows a capture on its canvas with the annotation tools", async () => {
      server.backend.state.files.set("/captures/shot.png", FIXTURE_PNG);
      const page = await open(`/editor?id=1&path=${encodeURIComponent("/captures/shot.png")}&width=40&height=30`, "editor_1");
      await page.locator('[data-testid="editor-canvas"] canvas').first().waitFor({ timeout: 15000 });
      await page.locator('[data-testid="annotation-toolbar"]').waitFor({ timeout: 15000 });
      await page.getByRole("button", { name: "Rectangle", exact: true }).click();
      const canvas = await page.locator('[data-testid="editor-canvas"]').boundingBox();
      await page.mouse.move(canvas.x + canvas.width * 0.3, canvas.y + canvas.height * 0.3);
      await page.mouse.down();
      await page.mouse.move(canvas.x + canvas.width * 0.7, canvas.y + canvas.height * 0.7, { steps: 5 });
      await page.mouse.up();
      await page.screenshot({ path: join(results, "editor.png") });
      await page.getByRole("button", { name: "macOS Dark" }).click();
      await page.screenshot({ path: join(results, "editor-frame.png") });
      await checkContrast(switcher, page, "image editor");
      await page.close();
    });

    await check("an unknown route renders nothing", async () => {
      const page = await open("/no-such-page", "main");
      const before = server.backend.state.statusCalls;
      await page.waitForFunction(
        () => !document.querySelector('[role="status"]') && document.getElementById("root")?.childElementCount === 0,
        null,
        { timeout: 15000 },
      );
      assert(server.backend.state.statusCalls > before || before > 0, "the gate never asked the back end");
      await page.close();
    });

    await check("the capture page shows the frozen frame, selects a region and copies it", async () => {
      const page = await open("/capture", "capture");
      await page.locator('[data-route="/capture"]').waitFor({ timeout: 15000 });
      const colours = await transparent(page);
      assert(colours.every((c) => c === "rgba(0, 0, 0, 0)"), `backgrounds: ${colours.join(", ")}`);
      server.backend.state.files.set("/captures/frame.raw", rawFrame(1000, 700));
      server.deliver("capture-reset", null, "capture");
      server.deliver(
        "capture-background-ready",
        { path: "/captures/frame.raw", format: "raw", temp: true, logicalWidth: 1000, logicalHeight: 700, scale: 1 },
        "capture",
      );
      await page.waitForFunction(() => document.querySelector(".mq-capture-background canvas")?.width === 1000, null, { timeout: 15000 });
      await page.mouse.move(150, 100);
      await page.mouse.down();
      await page.mouse.move(300, 200, { steps: 4 });
      await page.mouse.move(450, 300, { steps: 4 });
      await page.mouse.up();
      await page.locator('[data-testid="capture-toolbar"]').waitFor({ timeout: 15000 });
      await page.locator('[data-testid="capture-color"]', { hasText: "#" }).waitFor({ timeout: 15000 });
      await page.screenshot({ path: join(results, "capture.png") });
      await checkContrast(switcher, page, "capture");
      await page.locator('[aria-label="Copy to Clipboard"]').click();
      const calls = server.backend.state.capture.calls;
      const copied = () => calls.find((c) => c.command === "quick_capture_copy");
      for (let waited = 0; !copied() && waited < 15000; waited += 50) await new Promise((resolve) => setTimeout(resolve, 50));
      const copy = copied();
      assert(copy && JSON.stringify(copy.region) === JSON.stringify({ x: 150, y: 100, width: 300, height: 200 }), `calls: ${JSON.stringify(calls)}`);
      assert(!server.backend.state.small.toast || server.backend.state.small.toast.status === "loading", "the page finished the copy toast itself");
    });

    await check("the search window finds a snippet", async () => {
      const page = await open("/search", "search");
      const input = page.locator('[data-window="search"] input');
      await input.waitFor({ timeout: 15000 });
      await input.fill("Best");
      await page.locator('[data-testid="search-row"]', { hasText: "Signature" }).waitFor({ timeout: 15000 });
      const preview = await page.locator(".mq-search-preview").innerText();
      assert(preview === "Best regards, {{who}}", `preview: ${preview}`);
      await page.screenshot({ path: join(results, "search-hits.png") });
      await checkContrast(switcher, page, "search");
      const colours = await transparent(page);
      assert(colours.every((c) => c === "rgba(0, 0, 0, 0)"), `backgrounds: ${colours.join(", ")}`);
    });

    await check("the fill-in window shows a request's form", async () => {
      const page = await open("/fillin", "fillin");
      await page.locator('[data-window="fillin"]').waitFor({ timeout: 15000 });
      server.backend.openFillIn(server.deliver, "Dear %filltext&name=who&default=Ann%, see you %date&format=YYYY-MM-DD%", "plain", false);
      const field = page.getByPlaceholder("who");
      await field.waitFor({ timeout: 15000 });
      assert((await field.inputValue()) === "Ann", "the field lacks its default");
      await page.screenshot({ path: join(results, "fillin-form.png") });
      await checkContrast(switcher, page, "fill-in");
      const colours = await transparent(page);
      assert(colours.every((c) => c === "rgba(0, 0, 0, 0)"), `backgrounds: ${colours.join(", ")}`);
    });

    await check("the toast shows its action's progress and end", async () => {
      server.backend.state.small.toast = { status: "loading", action: "copy" };
      const page = await open("/toast?action=copy", "toast");
      await page.getByText("Copying...").waitFor({ timeout: 15000 });
      await checkContrast(switcher, page, "toast"); // while it shows, before it fades out
      const colours = await transparent(page);
      assert(colours.every((c) => c === "rgba(0, 0, 0, 0)"), `backgrounds: ${colours.join(", ")}`);
      server.backend.state.small.toast.status = "success";
      await page.getByText("Copied").waitFor({ timeout: 15000 });
      await page.screenshot({ path: join(results, "toast.png") });
    });

    await check("the pin window shows its picture and its buttons", async () => {
      server.backend.state.files.set("/captures/pin shot.png", FIXTURE_PNG);
      const page = await open(`/pin?id=2&path=${encodeURIComponent("/captures/pin shot.png")}&width=40&height=30&x=0&y=0`, "pin_2");
      await page.waitForFunction(() => document.querySelector(".mq-pin-image")?.naturalWidth === 40, null, { timeout: 15000 });
      await page.hover('[data-testid="pin"]');
      await page.locator('[aria-label="Edit"]').waitFor({ timeout: 15000 });
      await page.screenshot({ path: join(results, "pin.png") });
      await checkContrast(switcher, page, "pin");
    });

    await check("the toolbar shows the typed code", async () => {
      const page = await open("/toolbar", "toolbar");
      await page.locator('[data-testid="toolbar-pill"]').waitFor({ timeout: 15000 });
      server.deliver("toolbar-code", "hello", "toolbar");
      await page.locator('[data-testid="toolbar-pill"]', { hasText: "hello" }).waitFor({ timeout: 15000 });
      await page.screenshot({ path: join(results, "toolbar.png") });
      await checkContrast(switcher, page, "toolbar");
    });

    await check("every page is readable in the light and the dark theme", async () => {
      assert(contrastFailures.length === 0, `${contrastFailures.length} elements below the contrast minimum:\n${contrastFailures.join("\n")}`);
    });

    await check("no page wrote an error to its console", async () => {
      assert(consoleErrors.length === 0, consoleErrors.join("\n"));
    });
  } finally {
    await browser.close();
    await server.close();
  }
}

try {
  await main();
} catch (error) {
  failed++;
  console.log(`FAIL smoke set-up: ${error?.message ?? error}`);
}
console.log(`smoke: ${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 && passed > 0 ? 0 : 1;

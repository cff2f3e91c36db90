// @vitest-environment node
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { assetKey, startFakeBackend } from "./fake-backend.mjs";

describe("request paths", () => {
  it.each([
    ["/", "/index.html"],
    ["/assets/app.js/", "/assets/app.js"],
    ["/assets/a%20b.js", "/assets/a b.js"],
    ["//assets//x.css", "/assets/x.css"],
    ["/settings", "/settings"],
  ])("%j is looked up as %j", (path, key) => {
    expect(assetKey(path)).toBe(key);
  });
});

describe("fake back end", () => {
  let dist: string;
  let server: Awaited<ReturnType<typeof startFakeBackend>>;

  beforeAll(async () => {
    dist = mkdtempSync(join(tmpdir(), "mq-dist-"));
    mkdirSync(join(dist, "assets"));
    writeFileSync(join(dist, "index.html"), "<html><head></head><body>host</body></html>");
    writeFileSync(join(dist, "assets", "a b.js"), "export {}");
    server = await startFakeBackend({ dist });
  });
  afterAll(async () => {
    await server.close();
    rmSync(dist, { recursive: true, force: true });
  });

  it.each([
    ["/", "host"],
    ["/settings", "host"],
    ["/INDEX.HTML", "host"],
    ["/favicon.svg", "host"],
    ["/assets/a%20b.js", "export {}"],
    ["/assets/a%20b.js/", "export {}"],
  ])("serves %j", async (path, body) => {
    const response = await fetch(server.url + path);
    expect(response.status).toBe(200);
    expect(await response.text()).toContain(body);
  });

  it("sends the policy and the token with the host page only", async () => {
    const page = await fetch(server.url + "/");
    expect(page.headers.get("content-security-policy")).toMatch(/^default-src 'self'/);
    expect(await page.text()).toContain(`<meta name="mq-loopback-token" content="${server.token}" />`);
    const script = await fetch(server.url + "/assets/a%20b.js");
    expect(script.headers.get("content-security-policy")).toBeNull();
  });

  const call = (body: unknown, headers: Record<string, string> = {}) =>
    fetch(`${server.url}/__mq/invoke`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-MQ-Token": server.token, Origin: server.url, ...headers },
      body: JSON.stringify(body),
    });

  it("answers commands over the fake table", async () => {
    const ok = await call({ window: "main", cmd: "get_current_version", args: {} });
    expect(await ok.json()).toEqual({ ok: true, value: "5.3.2" });
    const missing = await call({ window: "main", cmd: "no_such", args: {} });
    expect(await missing.json()).toEqual({ ok: false, error: "Command no_such not found" });
  });

  it.each([
    ["a wrong token", { "X-MQ-Token": "wrong" }],
    ["another origin", { Origin: "http://evil.example" }],
  ])("refuses a call with %s", async (_name, headers) => {
    const response = await call({ window: "main", cmd: "get_current_version", args: {} }, headers);
    expect(response.status).toBe(403);
  });

  it("refuses an event socket without the token", async () => {
    const socket = new WebSocket(`${server.url.replace("http", "ws")}/__mq/events?window=main`);
    const outcome = await new Promise((resolve) => {
      socket.on("open", () => resolve("open"));
      socket.on("error", () => resolve("refused"));
    });
    expect(outcome).toBe("refused");
  });

  it("carries an event from one window to all, and a targeted one to its window only", async () => {
    const connect = (label: string) =>
      new Promise<{ socket: WebSocket; seen: string[] }>((resolve) => {
        const socket = new WebSocket(
          `${server.url.replace("http", "ws")}/__mq/events?token=${server.token}&window=${label}`,
          { headers: { Origin: server.url } },
        );
        const seen: string[] = [];
        socket.on("message", (data) => seen.push(String(data)));
        socket.on("open", () => resolve({ socket, seen }));
      });
    const main = await connect("main");
    const settings = await connect("settings");
    settings.socket.send(JSON.stringify({ type: "emit", event: "account-type-changed", payload: { accountType: "github" } }));
    settings.socket.send(JSON.stringify({ type: "emit_to", target: "settings", event: "only-settings", payload: 1 }));
    await expect.poll(() => settings.seen.length).toBe(2);
    expect(main.seen).toEqual(['{"event":"account-type-changed","payload":{"accountType":"github"}}']);
    main.socket.close();
    settings.socket.close();
  });
});

// A stand-in for the program's back end, for the smoke test and for working on
// pages in a plain browser: it serves a built dist/ the way the program's page
// protocol does (exact paths, then ".html", "/index.html", and the host page)
// and answers the loopback endpoints over the fake command table.
//
//   node test/fake-backend.mjs [--port N] [--dist DIR]
//
// Listens on 127.0.0.1 only. Every request to /__mq/ needs the per-run token
// and, where the browser sends one, the server's own Origin.

import { randomBytes, timingSafeEqual } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";
import { createFakeBackend } from "./fake-table.mjs";

const MAX_BODY = 16 * 1024 * 1024;

const CONTENT_TYPES = {
  html: "text/html; charset=utf-8",
  js: "text/javascript; charset=utf-8",
  css: "text/css; charset=utf-8",
  json: "application/json",
  svg: "image/svg+xml",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  ttf: "font/ttf",
  woff2: "font/woff2",
};

// The program's policy, less the outside web-font hosts it no longer uses.
const POLICY = [
  "default-src 'self' 'unsafe-inline' 'unsafe-eval'",
  "script-src 'self' 'unsafe-inline' 'unsafe-eval'",
  "worker-src 'self' blob:",
  "style-src 'self' 'unsafe-inline' blob: data:",
  "img-src 'self' asset: blob: data:",
  "font-src 'self' data:",
  "connect-src 'self' ipc: asset: https: wss:",
].join("; ");

const contentType = (path) => CONTENT_TYPES[path.slice(path.lastIndexOf(".") + 1).toLowerCase()] ?? "application/octet-stream";

/** Every file under dir, by "/"-joined path with a leading "/": an exact-match table. */
function fileTable(dir) {
  const table = new Map();
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else table.set("/" + relative(dir, full).split(sep).join("/"), full);
    }
  };
  walk(dir);
  return table;
}

/** The table key of a request path, as the program's page protocol forms it. */
export function assetKey(pathname) {
  let path = pathname.endsWith("/") ? pathname.slice(0, -1) : pathname;
  try {
    path = decodeURIComponent(path);
  } catch {
    // Malformed escapes stay as they are; the lookup then misses.
  }
  path = path.replace(/^\//, "") || "index.html";
  return "/" + path.split("/").filter((c) => c !== "").join("/");
}

function sameSecret(given, token) {
  const a = Buffer.from(String(given ?? ""));
  const b = Buffer.from(token);
  return a.length === b.length && timingSafeEqual(a, b);
}

/**
 * Starts the fake back end. Resolves to { url, token, backend, close }.
 * `backend` is the fake table's { state, table }.
 */
export async function startFakeBackend({ port = 0, dist, backend = createFakeBackend() } = {}) {
  const files = fileTable(resolve(dist));
  const token = randomBytes(24).toString("hex");
  const sockets = new Set();
  let origin = "";

  const deliver = (event, payload, target) => {
    const text = JSON.stringify({ event, payload: payload ?? null });
    for (const ws of sockets) if (target === undefined || ws.label === target) ws.send(text);
  };

  const reply = (res, status, body, headers = {}) => {
    res.writeHead(status, headers);
    res.end(body);
  };

  const servePage = (url, res) => {
    const key = assetKey(url.pathname);
    for (const candidate of [key, `${key}.html`, `${key}/index.html`, "/index.html"]) {
      const path = files.get(candidate);
      if (!path) continue;
      let body = readFileSync(path);
      const headers = { "Content-Type": contentType(candidate), "Cache-Control": "no-store" };
      if (candidate.endsWith(".html")) {
        headers["Content-Security-Policy"] = POLICY;
        body = body
          .toString("utf8")
          .replace("</head>", `<meta name="mq-loopback-token" content="${token}" /></head>`);
      }
      return reply(res, 200, body, headers);
    }
    reply(res, 404, `asset not found: ${key}`);
  };

  const invoke = async (req, res) => {
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > MAX_BODY) return reply(res, 413, "request too large");
      chunks.push(chunk);
    }
    let call;
    try {
      call = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    } catch {
      return reply(res, 400, "malformed request");
    }
    const { window: label, cmd, args } = call ?? {};
    let answer;
    const handler = typeof cmd === "string" ? backend.table[cmd] : undefined;
    if (!handler) {
      answer = { ok: false, error: `Command ${cmd} not found` };
    } else {
      try {
        const ctx = { label: String(label), emit: deliver };
        answer = { ok: true, value: (await handler(args ?? {}, ctx)) ?? null };
      } catch (error) {
        answer = { ok: false, error: typeof error === "string" ? error : String(error?.message ?? error) };
      }
    }
    reply(res, 200, JSON.stringify(answer), { "Content-Type": "application/json" });
  };

  const serveAsset = (url, res) => {
    const path = url.searchParams.get("path") ?? "";
    const data = backend.state.files.get(path);
    if (data === undefined) return reply(res, 404, "not found");
    reply(res, 200, Buffer.from(data, "base64"), { "Content-Type": contentType(path) });
  };

  // A request to /__mq/ from another origin, or without the token, gets nothing.
  const admitted = (req, url) => {
    if (req.headers.origin !== undefined && req.headers.origin !== origin) return false;
    return sameSecret(req.headers["x-mq-token"] ?? url.searchParams.get("token"), token);
  };

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", origin || "http://127.0.0.1");
    if (!url.pathname.startsWith("/__mq/")) {
      if (req.method !== "GET" && req.method !== "HEAD") return reply(res, 405, "method not allowed");
      return servePage(url, res);
    }
    if (!admitted(req, url)) return reply(res, 403, "forbidden");
    if (url.pathname === "/__mq/invoke" && req.method === "POST") return void invoke(req, res);
    if (url.pathname === "/__mq/asset" && req.method === "GET") return serveAsset(url, res);
    reply(res, 404, "not found");
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_BODY });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", origin);
    if (url.pathname !== "/__mq/events" || !admitted(req, url)) {
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.label = url.searchParams.get("window") ?? "";
      sockets.add(ws);
      ws.on("close", () => sockets.delete(ws));
      ws.on("message", (data) => {
        let message;
        try {
          message = JSON.parse(String(data));
        } catch {
          return;
        }
        if (typeof message?.event !== "string") return;
        if (message.type === "emit") deliver(message.event, message.payload);
        else if (message.type === "emit_to" && typeof message.target === "string") {
          deliver(message.event, message.payload, message.target);
        }
      });
    });
  });

  await new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", done);
  });
  origin = `http://127.0.0.1:${server.address().port}`;
  return {
    url: origin,
    token,
    backend,
    deliver,
    close: () =>
      new Promise((done) => {
        for (const ws of sockets) ws.terminate();
        wss.close();
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i === -1 ? fallback : process.argv[i + 1];
  };
  const here = fileURLToPath(new URL(".", import.meta.url));
  const server = await startFakeBackend({
    port: Number(arg("--port", "0")),
    dist: arg("--dist", join(here, "..", "dist")),
  });
  console.log(`fake back end on ${server.url}/ (Ctrl+C stops it)`);
}

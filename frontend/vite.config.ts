/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The development server stands in for the native shell: pages reach the back
// end's loopback endpoints through its proxy. MQ_LOOPBACK_PORT names the port
// the back end listens on (127.0.0.1 only) and MQ_LOOPBACK_TOKEN its per-run
// token, which the host page carries for the loopback transport.
const loopbackPort = process.env.MQ_LOOPBACK_PORT;
const loopbackToken = process.env.MQ_LOOPBACK_TOKEN;

// The makers' contact address shown in the settings window's support panel.
const contactEmail = process.env.MQ_CONTACT_EMAIL || "support@mirabelquill.example";

function injectLoopbackToken(): Plugin {
  return {
    name: "mq-loopback-token",
    apply: "serve",
    transformIndexHtml(html) {
      if (!loopbackToken) return html;
      return html.replace(
        "</head>",
        `<meta name="mq-loopback-token" content="${encodeURIComponent(loopbackToken)}" /></head>`,
      );
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), injectLoopbackToken()],
  define: { __MQ_CONTACT_EMAIL__: JSON.stringify(contactEmail) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Every file is embedded in the program; no source maps, no copied public folder.
    sourcemap: false,
    copyPublicDir: false,
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      // Dependencies' own code: empty directive prologues (markdown helpers of
      // the UI library) and an eval in an animation player the build leaves out.
      onLog(level, log, handler) {
        if (log.code === "MODULE_LEVEL_DIRECTIVE") return;
        if (log.code === "EVAL" && log.id?.includes("/node_modules/")) return;
        handler(level, log);
      },
    },
  },
  server: {
    host: "127.0.0.1",
    port: 1420,
    strictPort: true,
    proxy: loopbackPort
      ? { "/__mq": { target: `http://127.0.0.1:${loopbackPort}`, ws: true, changeOrigin: false } }
      : undefined,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Each worker keeps one jsdom and runs every file in a fresh context of
    // its own: files stay isolated, and building a jsdom per file (a third of
    // the time, over 2.5x the CPU in all) is saved.
    pool: "vmThreads",
    // Whole pages render in some tests; a busy machine runs them slowly.
    testTimeout: 30000,
  },
});

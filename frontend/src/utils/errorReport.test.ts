import { describe, expect, it, vi } from "vitest";
import { formatErrorReport, installErrorCapture, MAX_REPORT_LENGTH, reportFrontendError } from "./errorReport";
import { installFakeBackend, installRecorder } from "../../test/harness";

describe("formatErrorReport", () => {
  it("describes an error with its context, type, message and stack", () => {
    const error = new TypeError("bad thing");
    error.stack = "TypeError: bad thing\n    at f (a.js:1:2)";
    expect(formatErrorReport(error, "Global Error at a.js:1:2")).toBe(
      "Context: Global Error at a.js:1:2\nType: TypeError\nMessage: bad thing\nStack:\nTypeError: bad thing\n    at f (a.js:1:2)",
    );
  });

  it("describes a plain object by its keys and its JSON", () => {
    expect(formatErrorReport({ code: 7, reason: "x" }, "Unhandled Promise Rejection")).toBe(
      'Context: Unhandled Promise Rejection\nType: object\nKeys: code, reason\nJSON: {\n  "code": 7,\n  "reason": "x"\n}',
    );
  });

  it.each([
    [null, "Value: null"],
    [undefined, "Value: undefined"],
    ["text", "Value: text"],
    [42, "Value: 42"],
  ])("writes %j as its text", (value, expected) => {
    expect(formatErrorReport(value)).toBe(expected);
  });

  it("redacts the values of secret-named members at any depth", () => {
    const report = formatErrorReport({
      config: { githubToken: "ghp_secret", webdavPassword: "hunter2", language: "en" },
      headers: { Authorization: "Bearer abc" },
      accessToken: "t0k3n",
    });
    for (const secret of ["ghp_secret", "hunter2", "Bearer abc", "t0k3n"]) expect(report).not.toContain(secret);
    expect(report).toContain('"language": "en"');
    expect(report).toContain('"githubToken": "[redacted]"');
  });

  it("marks a cycle instead of throwing", () => {
    const a: Record<string, unknown> = { name: "a" };
    a.self = a;
    const report = formatErrorReport(a);
    expect(report).toContain('"self": "[Circular]"');
  });

  it("never throws, whatever the value does", () => {
    const hostile = {
      get boom() {
        throw new Error("getter");
      },
      toJSON() {
        throw new Error("toJSON");
      },
    };
    const error = new Error("e");
    Object.defineProperty(error, "stack", { get: () => { throw new Error("stack"); } });
    const unprintable = { toString: () => { throw new Error("toString"); } };
    expect(() => formatErrorReport(hostile)).not.toThrow();
    expect(() => formatErrorReport(error)).not.toThrow();
    expect(() => formatErrorReport(Object.create(null))).not.toThrow();
    expect(formatErrorReport({ big: 10n })).toContain('"big": "10n"');
    expect(() => formatErrorReport(Symbol("s"))).not.toThrow();
    expect(formatErrorReport(Object.assign(Object.create(null), unprintable))).toContain("Type: object");
  });

  it("bounds the length of the report", () => {
    const report = formatErrorReport({ data: "x".repeat(MAX_REPORT_LENGTH * 2) });
    expect(report.length).toBe(MAX_REPORT_LENGTH);
    expect(report.endsWith("[report truncated]")).toBe(true);
  });
});

describe("reportFrontendError", () => {
  it("sends the report to the crash log", async () => {
    const { backend } = installFakeBackend();
    await reportFrontendError("report text");
    expect(backend.state.frontendErrors).toEqual(["report text"]);
  });

  it("only writes a failure to the console", async () => {
    installRecorder(() => {
      throw "disk full";
    });
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => undefined);
    await expect(reportFrontendError("r")).resolves.toBeUndefined();
    expect(console).toHaveBeenCalledWith("Failed to write frontend error to panic.log:", "disk full");
  });
});

describe("error capture", () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it("reports a global error, then calls the handler installed before it", async () => {
    const { backend } = installFakeBackend();
    const win = { onerror: vi.fn(() => true), addEventListener: vi.fn() } as unknown as Window;
    const earlier = win.onerror;
    installErrorCapture(win);
    const result = win.onerror!("boom", "app.js", 3, 4, new Error("boom"));
    await flush();
    expect(earlier).toHaveBeenCalledOnce();
    expect(result).toBe(true);
    expect(backend.state.frontendErrors[0]).toMatch(/^Context: Global Error at app\.js:3:4\nType: Error\nMessage: boom/);
  });

  it("passes over ResizeObserver loop messages", async () => {
    const { backend } = installFakeBackend();
    const win = { onerror: null, addEventListener: vi.fn() } as unknown as Window;
    installErrorCapture(win);
    expect(win.onerror!("ResizeObserver loop completed with undelivered notifications.")).toBe(true);
    await flush();
    expect(backend.state.frontendErrors).toEqual([]);
  });

  it("reports unhandled rejections except the code editor's cancellations", async () => {
    const { backend } = installFakeBackend();
    let handler: (event: { reason: unknown; preventDefault(): void }) => void = () => undefined;
    const win = {
      onerror: null,
      addEventListener: (_type: string, h: typeof handler) => (handler = h),
    } as unknown as Window;
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installErrorCapture(win);
    const cancelled = { reason: { type: "cancelation" }, preventDefault: vi.fn() };
    handler(cancelled);
    handler({ reason: { code: 1 }, preventDefault: vi.fn() });
    await flush();
    expect(cancelled.preventDefault).toHaveBeenCalled();
    expect(backend.state.frontendErrors).toEqual([
      'Context: Unhandled Promise Rejection\nType: object\nKeys: code\nJSON: {\n  "code": 1\n}',
    ]);
  });
});

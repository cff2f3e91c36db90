import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createFakeTransport, FakeHub } from "./fake";
import { Events, useEvent } from "./events";
import { createLoopbackTransport } from "./loopback";
import { createNativeTransport, type NativeBridge } from "./native";
import { detectTransport, labelForRoute } from "./select";
import { invoke, setTransport } from "./transport";

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("events between windows", () => {
  it("reach every window, the sender included; a targeted event only its window", async () => {
    const hub = new FakeHub();
    const main = createFakeTransport({ table: {}, label: "main", hub });
    const settings = createFakeTransport({ table: {}, label: "settings", hub });
    const seen: string[] = [];
    await main.listen("sync-completed", (p) => seen.push(`main ${JSON.stringify(p)}`));
    await settings.listen("sync-completed", (p) => seen.push(`settings ${JSON.stringify(p)}`));
    await main.emit("sync-completed", { n: 1 });
    await settings.emitTo("main", "sync-completed", { n: 2 });
    await tick();
    expect(seen.sort()).toEqual(['main {"n":1}', 'main {"n":2}', 'settings {"n":1}']);
  });

  it("Events.on keeps firing until its stop function is called", async () => {
    const transport = createFakeTransport({ table: {} });
    setTransport(transport);
    const handler = vi.fn();
    const stop = await Events.on("edit-snippet", handler);
    await Events.emit("edit-snippet", { snippetKey: "s" });
    await tick();
    stop();
    await Events.emit("edit-snippet", {});
    await tick();
    expect(handler).toHaveBeenCalledOnce();
    expect(handler).toHaveBeenCalledWith({ snippetKey: "s" });
  });

  it("useEvent stops listening when the component unmounts", async () => {
    setTransport(createFakeTransport({ table: {} }));
    const handler = vi.fn();
    function Probe() {
      useEvent("create-snippet", handler);
      return null;
    }
    const view = render(<Probe />);
    await act(async () => {});
    await act(() => Events.emit("create-snippet"));
    await act(tick);
    view.unmount();
    await Events.emit("create-snippet");
    await tick();
    expect(handler).toHaveBeenCalledOnce();
  });

  it("useEvent stops a listen that completes after the unmount", async () => {
    const transport = createFakeTransport({ table: {} });
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const listen = transport.listen;
    setTransport({ ...transport, listen: async (e, h) => (await gate, listen(e, h)) });
    const handler = vi.fn();
    function Probe() {
      useEvent("create-snippet", handler);
      return null;
    }
    render(<Probe />).unmount();
    release();
    await tick();
    await transport.emit("create-snippet", null);
    await tick();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("command calls", () => {
  it("drop keys whose value is undefined and pass the error text through", async () => {
    const transport = createFakeTransport({
      table: {
        echo: (args) => args,
        fails: () => {
          throw "Not found: k";
        },
      },
    });
    setTransport(transport);
    await expect(invoke("echo", { a: 1, b: undefined, c: null })).resolves.toEqual({ a: 1, c: null });
    await expect(invoke("fails")).rejects.toBe("Not found: k");
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("reject when the page has no bridge", async () => {
    setTransport(null);
    await expect(invoke("get_config")).rejects.toThrow(/No bridge/);
  });
});

describe("native transport", () => {
  // Like the shell, it keeps the events of a name until the page listens to it.
  function fakeNative(): NativeBridge & { deliver(event: string, payload: unknown): void; invoked: unknown[] } {
    const subscribers = new Set<(event: string, payload: unknown) => void>();
    const invoked: unknown[] = [];
    const listened = new Set<string>();
    const kept: [string, unknown][] = [];
    const send = (event: string, payload: unknown) => subscribers.forEach((h) => h(event, payload));
    return {
      label: "settings",
      invoked,
      invoke: async (cmd, args) => {
        invoked.push([cmd, args]);
        if (cmd === "bad") throw "Command bad not found";
        return "ok";
      },
      subscribe: (h) => (subscribers.add(h), () => subscribers.delete(h)),
      listen: (event) => {
        listened.add(event);
        for (const [e, p] of kept.splice(0)) {
          if (e === event) send(e, p);
          else kept.push([e, p]);
        }
      },
      deliver: (event, payload) => (listened.has(event) ? send(event, payload) : kept.push([event, payload])),
    };
  }

  it("calls through the injected global and sends events as shell commands", async () => {
    const native = fakeNative();
    const transport = createNativeTransport(native);
    expect(transport.label).toBe("settings");
    await expect(transport.invoke("get_config", {})).resolves.toBe("ok");
    await expect(transport.invoke("bad", {})).rejects.toBe("Command bad not found");
    await transport.emit("sync-completed", { a: 1 });
    await transport.emitTo("main", "x", 2);
    expect(native.invoked).toEqual([
      ["get_config", {}],
      ["bad", {}],
      ["plugin:event|emit", { event: "sync-completed", payload: { a: 1 } }],
      ["plugin:event|emit_to", { target: "main", event: "x", payload: 2 }],
    ]);
    expect(transport.assetUrl("/home/u/a b.png")).toBe("asset://localhost/%2Fhome%2Fu%2Fa%20b.png");
  });

  it("hands delivered events to the listeners of that name", async () => {
    const native = fakeNative();
    const transport = createNativeTransport(native);
    const seen: unknown[] = [];
    native.deliver("toolbar-code", "sent before the page listened");
    const stop = await transport.listen("toolbar-code", (p) => seen.push(p));
    native.deliver("toolbar-code", "abc");
    native.deliver("other", 1);
    stop();
    native.deliver("toolbar-code", "after the stop");
    expect(seen).toEqual(["sent before the page listened", "abc"]);
  });
});

describe("loopback transport", () => {
  class FakeSocket extends EventTarget {
    static last: FakeSocket;
    sent: string[] = [];
    constructor(readonly url: string) {
      super();
      FakeSocket.last = this;
      queueMicrotask(() => this.dispatchEvent(new Event("open")));
    }
    send(text: string) {
      this.sent.push(text);
    }
    receive(data: unknown) {
      this.dispatchEvent(Object.assign(new Event("message"), { data: JSON.stringify(data) }));
    }
  }

  const make = (reply: unknown, status = 200) => {
    const fetch = vi.fn(async () => new Response(typeof reply === "string" ? reply : JSON.stringify(reply), { status }));
    const transport = createLoopbackTransport({
      label: "clipboard",
      token: "t0k",
      fetch: fetch as unknown as typeof globalThis.fetch,
      WebSocket: FakeSocket as unknown as typeof WebSocket,
      location: { protocol: "http:", host: "127.0.0.1:1420" },
    });
    return { fetch, transport };
  };

  it("posts the call with the window and the token, and answers its value", async () => {
    const { fetch, transport } = make({ ok: true, value: [1] });
    await expect(transport.invoke("get_clipboard_history", { limit: 5 })).resolves.toEqual([1]);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/__mq/invoke");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["X-MQ-Token"]).toBe("t0k");
    expect(JSON.parse(String(init.body))).toEqual({ window: "clipboard", cmd: "get_clipboard_history", args: { limit: 5 } });
  });

  it.each([
    [{ ok: false, error: "Not found: x" }, 200, "Not found: x"],
    ["forbidden", 403, "Bridge error: HTTP 403"],
  ])("rejects with the back end's error text (%j)", async (reply, status, text) => {
    const { transport } = make(reply, status);
    await expect(transport.invoke("get_file", { key: "x" })).rejects.toBe(text);
  });

  it("carries events both ways over one socket", async () => {
    const { transport } = make({ ok: true });
    const seen: unknown[] = [];
    await transport.listen("fillin-request", (p) => seen.push(p));
    const socket = FakeSocket.last;
    expect(socket.url).toBe("ws://127.0.0.1:1420/__mq/events?token=t0k&window=clipboard");
    socket.receive({ event: "fillin-request", payload: { requestId: "r" } });
    socket.receive({ event: "other", payload: 1 });
    await transport.emit("sync-completed", { n: 1 });
    await transport.emitTo("main", "x", null);
    expect(seen).toEqual([{ requestId: "r" }]);
    expect(socket.sent.map((s) => JSON.parse(s))).toEqual([
      { type: "emit", event: "sync-completed", payload: { n: 1 } },
      { type: "emit_to", target: "main", event: "x", payload: null },
    ]);
    expect(FakeSocket.last).toBe(socket);
  });
});

describe("transport choice", () => {
  it.each([
    ["", "main"],
    ["#/", "main"],
    ["#/settings", "settings"],
    ["#/toast?action=copy", "toast"],
    ["#/editor?id=3&path=x", "editor_3"],
    ["#/pin?id=7", "pin_7"],
  ])("the route %j is shown in the window %j", (hash, label) => {
    expect(labelForRoute(hash)).toBe(label);
  });

  it("prefers the shell's global, then a loopback token, else none", () => {
    document.head.innerHTML = "";
    expect(detectTransport(window)).toBeNull();
    document.head.innerHTML = '<meta name="mq-loopback-token" content="abc">';
    expect(detectTransport(window)?.label).toBe("main");
    window.__MQ_NATIVE__ = {
      label: "search",
      invoke: async () => null,
      subscribe: () => () => undefined,
      listen: () => undefined,
    };
    expect(detectTransport(window)?.label).toBe("search");
    delete window.__MQ_NATIVE__;
    document.head.innerHTML = "";
  });
});

import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatch, isMatching, matches, subscribe, useBus, type Matcher, type Message } from ".";
import { refreshConfig, useGlobal } from "../hooks/useGlobal";
import { installFakeBackend } from "../../test/harness";

const message: Message = { channel: "library", type: "reload", payload: 1 };

describe("bus matchers", () => {
  it.each<[string, Matcher, boolean]>([
    ["equal type text", "reload", true],
    ["other type text", "reloaded", false],
    ["list holding the type", ["select", "reload"], true],
    ["list without it", ["select"], false],
    ["regular expression", /^re/, true],
    ["global regular expression, twice in a row", /load/g, true],
    ["predicate", (m) => m.payload === 1, true],
    ["isMatching, same channel and type", isMatching("library", "reload"), true],
    ["isMatching, other channel", isMatching("global", "reload"), false],
  ])("%s", (_name, matcher, expected) => {
    expect(matches(matcher, message)).toBe(expected);
    expect(matches(matcher, message)).toBe(expected);
  });
});

describe("dispatch", () => {
  const stops: (() => void)[] = [];
  afterEach(() => stops.splice(0).forEach((stop) => stop()));

  it("calls matching handlers synchronously in subscription order; a text is the type", () => {
    const seen: string[] = [];
    stops.push(subscribe("a", () => seen.push("first")));
    stops.push(subscribe(/a|b/, () => seen.push("second")));
    stops.push(subscribe("b", () => seen.push("other")));
    dispatch("a");
    expect(seen).toEqual(["first", "second"]);
  });

  it("stops calling a handler once unsubscribed, also from inside a dispatch", () => {
    const seen: string[] = [];
    let stopSecond = () => undefined as void;
    stops.push(subscribe("x", () => (seen.push("first"), stopSecond())));
    stopSecond = subscribe("x", () => void seen.push("second"));
    dispatch("x");
    dispatch("x");
    expect(seen).toEqual(["first", "first"]);
  });

  it("useBus subscribes while mounted", () => {
    const handler = vi.fn();
    function Probe() {
      useBus("ping", handler, []);
      return null;
    }
    const view = render(<Probe />);
    dispatch("ping");
    view.unmount();
    dispatch("ping");
    expect(handler).toHaveBeenCalledOnce();
  });
});

describe("useGlobal", () => {
  const settle = () => act(async () => {});
  const copies: ReturnType<typeof useGlobal>[] = [];
  function Probe({ slot }: { slot: number }) {
    copies[slot] = useGlobal();
    return null;
  }

  it("loads the settings once the back end answers, and again in every copy on refreshConfig", async () => {
    const { backend } = installFakeBackend({ config: { language: "de" } });
    render(
      <>
        <Probe slot={0} />
        <Probe slot={1} />
      </>,
    );
    await settle();
    expect(copies[0].config?.language).toBe("de");
    backend.state.config.language = "ja";
    await act(async () => refreshConfig());
    await settle();
    expect(copies.map((c) => c.config?.language)).toEqual(["ja", "ja"]);
  });

  it("keeps an empty config and logs when the back end never answers", async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { backend } = installFakeBackend({ healthFailures: Infinity });
    render(<Probe slot={0} />);
    await act(() => vi.runAllTimersAsync());
    vi.useRealTimers();
    expect(backend.state.healthCalls).toBe(10);
    expect(copies[0].config).toBeUndefined();
    expect(copies[0]).toMatchObject({ loaded: false, error: "state not managed" });
    expect(error).toHaveBeenCalledWith("[Config] Back end not available, settings not loaded:", "state not managed");
  });

  it("is loading, then failed with the error, until a retry brings the record", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let failing = true;
    const { backend } = installFakeBackend({}, {
      get_config: () => {
        if (failing) throw "Database error: locked";
        return structuredClone(backend.state.config);
      },
    });
    render(<Probe slot={0} />);
    expect(copies[0]).toMatchObject({ loaded: false, error: undefined, config: undefined });
    await settle();
    expect(copies[0]).toMatchObject({ loaded: false, error: "Database error: locked" });
    failing = false;
    await act(() => copies[0].retry());
    expect(copies[0]).toMatchObject({ loaded: true, error: undefined });
    expect(copies[0].config?.language).toBe("en");
  });

  it("keeps the previous config when a read fails, and never logs the record", async () => {
    let failing = false;
    const { backend } = installFakeBackend({ config: { githubToken: "ghp_secret" } }, {
      get_config: () => {
        if (failing) throw "Database error: io";
        return structuredClone(backend.state.config);
      },
    });
    const logged: unknown[] = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, level).mockImplementation((...args) => void logged.push(...args));
    }
    render(<Probe slot={0} />);
    await settle();
    failing = true;
    const result = await act(() => copies[0].getConfig());
    expect(result).toBeUndefined();
    expect(copies[0].config?.githubToken).toBe("ghp_secret");
    expect(logged).toContain("Failed to get config:");
    expect(JSON.stringify(logged)).not.toContain("ghp_secret");
  });
});

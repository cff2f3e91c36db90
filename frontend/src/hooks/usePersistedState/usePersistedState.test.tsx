import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { usePersistedSetter, usePersistedState } from ".";

let state: ReturnType<typeof usePersistedState<number>>;
function Probe() {
  state = usePersistedState("mirabelquill-test", 1);
  return null;
}

describe("usePersistedState", () => {
  it("writes the default on the first read and stores each change as JSON", async () => {
    render(<Probe />);
    expect(window.localStorage.getItem("mirabelquill-test")).toBe("1");
    await act(async () => state[1]((previous) => previous + 1));
    expect(state[0]).toBe(2);
    expect(window.localStorage.getItem("mirabelquill-test")).toBe("2");
    await act(async () => state[2]());
    expect(state[0]).toBe(1);
    expect(window.localStorage.getItem("mirabelquill-test")).toBeNull();
  });

  it("reads what another window stores", async () => {
    render(<Probe />);
    await act(async () => {
      window.localStorage.setItem("mirabelquill-test", "7");
      window.dispatchEvent(
        new StorageEvent("storage", { key: "mirabelquill-test", newValue: "7", storageArea: window.localStorage }),
      );
    });
    expect(state[0]).toBe(7);
  });

  it("lets a setter-only holder store a value the others show, without being drawn again on their changes", async () => {
    let set: (value: number) => void = () => undefined;
    let drawn = 0;
    function Writer() {
      drawn++;
      set = usePersistedSetter<number>("mirabelquill-test");
      return null;
    }
    render(
      <>
        <Probe />
        <Writer />
      </>,
    );
    const before = drawn;
    await act(async () => set(5));
    expect(state[0]).toBe(5);
    expect(window.localStorage.getItem("mirabelquill-test")).toBe("5");
    await act(async () => state[1](6));
    expect(drawn).toBe(before);
  });

  it("keeps holders of the same key in one page in step", async () => {
    let other: ReturnType<typeof usePersistedState<number>>;
    function Other() {
      other = usePersistedState("mirabelquill-test", 1);
      return null;
    }
    render(
      <>
        <Probe />
        <Other />
      </>,
    );
    await act(async () => {
      state[1]((previous) => previous + 1);
      state[1]((previous) => previous + 1);
    });
    expect([state[0], other![0]]).toEqual([3, 3]);
  });

  it("keeps a value the storage refuses in memory, marked not persisted", async () => {
    render(<Probe />);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await act(async () => state[1](5));
    expect(state[0]).toBe(5);
    expect(state[3].persisted).toBe(false);
    expect(window.localStorage.getItem("mirabelquill-test")).toBe("1");
  });

  it("builds on another holder's write in the same event, and a removal reaches every holder", async () => {
    let other: ReturnType<typeof usePersistedState<number>>;
    function Other() {
      other = usePersistedState("mirabelquill-test", 1);
      return null;
    }
    render(
      <>
        <Probe />
        <Other />
      </>,
    );
    await act(async () => {
      state[1]((previous) => previous + 1);
      other[1]((previous) => previous * 10);
    });
    expect([state[0], other![0]]).toEqual([20, 20]);
    await act(async () => other[2]());
    expect(state[0]).toBe(1);
  });
});

import { act, fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import FloatingWindow from ".";
import { installFakeBackend, type Harness } from "../../../test/harness";

let harness: Harness;
const drags = () => harness.transport.calls.filter((c) => c.cmd === "plugin:window|start_dragging");
const settle = () => act(async () => {});

beforeEach(() => {
  harness = installFakeBackend({}, {}, "search");
});

describe("FloatingWindow", () => {
  it("frames the content in a card with the given padding, radius, shadow and window name", () => {
    const { container } = render(
      <FloatingWindow padding="4px 6px" borderRadius={20} shadowSize="large" dataWindow="search" className="x">
        <p>hello</p>
      </FloatingWindow>,
    );
    const frame = container.firstElementChild as HTMLElement;
    expect(frame.className).toBe("mq-floating-window mq-drag-region x");
    expect(frame.dataset.window).toBe("search");
    expect(frame.style.padding).toBe("4px 6px");
    const card = frame.firstElementChild as HTMLElement;
    expect(card.className).toBe("mq-floating-card mq-shadow-large");
    expect(card.style.borderRadius).toBe("20px");
    expect(card.textContent).toBe("hello");
  });

  it("makes the page transparent while shown and gives the earlier styles back", () => {
    const root = document.createElement("div");
    root.id = "root";
    document.body.appendChild(root);
    document.body.style.setProperty("background-color", "rgb(1, 2, 3)");
    document.body.style.setProperty("margin", "5px");
    document.documentElement.style.setProperty("overflow", "scroll");
    const view = render(<FloatingWindow>x</FloatingWindow>);
    for (const e of [document.documentElement, document.body, root]) {
      expect(e.style.getPropertyValue("background-color")).toBe("transparent");
      expect(e.style.getPropertyPriority("background-color")).toBe("important");
    }
    expect(document.body.style.margin).toBe("0px");
    expect(document.documentElement.style.overflow).toBe("hidden");
    view.unmount();
    expect(document.body.style.backgroundColor).toBe("rgb(1, 2, 3)");
    expect(document.body.style.margin).toBe("5px");
    expect(document.documentElement.style.overflow).toBe("scroll");
    expect(root.style.getPropertyValue("background")).toBe("");
    root.remove();
    document.body.removeAttribute("style");
    document.documentElement.removeAttribute("style");
  });

  it("moves the window on a primary press outside the interactive elements only", async () => {
    const { getByText, getByRole } = render(
      <FloatingWindow>
        <span>frame text</span>
        <button>ok</button>
        <input aria-label="field" />
        <div data-no-drag>
          <span>list row</span>
        </div>
      </FloatingWindow>,
    );
    fireEvent.mouseDown(getByText("frame text"), { button: 0 });
    fireEvent.mouseDown(getByText("frame text"), { button: 2 });
    fireEvent.mouseDown(getByRole("button"), { button: 0 });
    fireEvent.mouseDown(getByRole("textbox"), { button: 0 });
    fireEvent.mouseDown(getByText("list row"), { button: 0 });
    await settle();
    expect(drags()).toEqual([{ cmd: "plugin:window|start_dragging", args: { label: "search" }, label: "search" }]);
  });

  it("without the drag region neither moves the window nor blocks text selection", async () => {
    const { container, getByText } = render(
      <FloatingWindow enableDragRegion={false} shadow={false}>
        <span>text</span>
      </FloatingWindow>,
    );
    fireEvent.mouseDown(getByText("text"), { button: 0 });
    await settle();
    expect(drags()).toEqual([]);
    expect((container.firstElementChild as HTMLElement).className).toBe("mq-floating-window");
    expect((container.firstElementChild!.firstElementChild as HTMLElement).className).toBe("mq-floating-card");
  });
});

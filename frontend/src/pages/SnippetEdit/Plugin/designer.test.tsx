import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { advance } from "../../../../test/home";
import { codeSurface, pressAt } from "../../../../test/fake-code-editor";
import { renderEditor } from "../../../../test/snippet-edit";

vi.mock("../../../components/codeEditor/bootstrap", () => import("../../../../test/fake-code-editor"));

const dialog = () => [...document.querySelectorAll<HTMLElement>(".semi-modal")].at(-1)!;
const input = (label: string) => dialog().querySelector<HTMLInputElement>(`[aria-label='${label}'] input, input[aria-label='${label}'], textarea[aria-label='${label}']`)!;
const set = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });
const ok = async () => {
  fireEvent.click([...dialog().querySelectorAll("button")].find((b) => b.textContent === "Confirm")!);
  await advance(500);
};
async function fromMenu(menu: string, item: string) {
  fireEvent.mouseEnter(screen.getByLabelText(menu));
  await advance(300);
  fireEvent.click([...document.querySelectorAll(".semi-dropdown-item")].filter((e) => e.textContent === item).at(-1)!);
  await advance(300);
}

describe("the fill-in designer", () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  it("inserts a new text field at the cursor and writes its marker", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "port: " }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    await fromMenu("FillIn", "Single Line Text");
    set("field-name", "port");
    set("default-value", "3000");
    await ok();
    expect(codeSurface().value).toBe("port: {{port}}");
    await advance(1000);
    expect(page.file(key)!.content).toBe("port: %filltext&name=port&default=3000&width=100%");
  });

  it("refuses a name used by another kind, and a value no marker can hold", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "%filltext&name=who%" }]]);
    await fromMenu("FillIn", "Multiline Text");
    set("field-name", "who");
    expect(screen.getByTestId("name-conflict").textContent).toMatch(/"who".*filltext/);
    await ok();
    expect(dialog().querySelector("[data-testid='name-conflict']")).not.toBeNull();
    set("field-name", "pct");
    set("default-value", "50%");
    await ok();
    expect(screen.getByTestId("write-error").textContent).toContain('cannot contain "%"');
    expect(codeSurface().value).toBe("{{who}}");
    expect(page.calls("update_file")).toHaveLength(0);
  });

  it("edits the pressed placeholder only, also when its label repeats", async () => {
    const a = "%filltext&name=who&default=Ann%";
    const b = "%filltext&name=who&default=Bob%";
    const page = await renderEditor([[{ filename: "a.txt", content: `${a} ${b}` }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    act(() => pressAt(1, 10)); // inside the second "{{who}}"
    await advance(300);
    expect(input("default-value").value).toBe("Bob");
    set("default-value", "Cy");
    await ok();
    await advance(1000);
    expect(page.file(key)!.content).toBe(`${a} %filltext&name=who&default=Cy&width=100%`);
  });

  it("replaces a date edited from the field list and leaves the rest of the line", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "on %date&format=L&lang=en% at %c%" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    fireEvent.click(screen.getByLabelText("manage-fillins"));
    await advance(300);
    fireEvent.click([...dialog().querySelectorAll(".semi-tabs-tab")].find((t) => t.textContent?.startsWith("Date"))!);
    await advance(300);
    fireEvent.click(dialog().querySelector("[data-occurrence='0-3'] [aria-label='edit-field']")!);
    await advance(300);
    set("format", "YYYY-MM-DD HH:mm:ss");
    await ok();
    await advance(1000);
    expect(page.file(key)!.content).toBe("on %date&format=YYYY-MM-DD HH:mm:ss&lang=en% at %c%");
  });

  it("writes a pressed key with its modifiers", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    await fromMenu("Keyboard", "Custom Shortcut");
    fireEvent.keyDown(input("shortcut"), { key: "ArrowUp", ctrlKey: true, shiftKey: true });
    expect(input("shortcut").value).toBe("Ctrl + Shift + ArrowUp");
    await ok();
    await advance(1000);
    expect(page.file(key)!.content).toBe("%clavier&key=ArrowUp&modifier=Ctrl&modifier=Shift%");
  });

  it("keeps a default holding =, CJK and a line break through edit, save and reopen", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "x" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    await fromMenu("FillIn", "Multiline Text");
    set("field-name", "式");
    set("default-value", "a=b 日本\n語");
    await ok();
    await advance(1000);
    const marker = "%fillarea&name=式&default=a=b 日本\n語&rows=4%";
    expect(page.file(key)!.content).toBe(`x${marker}`);
    await page.open(page.snippets[0]);
    await advance(300);
    expect(codeSurface().value).toBe(`x${marker}`);
    fireEvent.input(codeSurface(), { target: { value: `${codeSurface().value}!` } });
    await advance(1000);
    expect(page.file(key)!.content).toBe(`x${marker}!`);
  });

  it.each([
    [
      "a check box checked with a value",
      "Option Area",
      () => {
        set("field-name", "agree");
        set("checked-value", "Yes");
        fireEvent.click(input("default-checked"));
      },
      "%fillcheck&name=agree&default=Yes&isCheck=1&width=100%",
    ],
    ["a check box unchecked without a value", "Option Area", () => set("field-name", "agree"), "%fillcheck&name=agree&isCheck=0&width=100%"],
    [
      "a menu with its first option the default",
      "Popup Menu",
      () => {
        set("field-name", "align");
        set("option-0", "left");
        set("option-1", "center");
        set("option-2", "right");
        fireEvent.change(input("width"), { target: { value: "" } });
      },
      "%fillmenu&name=align&default=left&opt=left&opt=center&opt=right%",
    ],
    [
      "an optional menu",
      "Popup Menu",
      () => {
        set("field-name", "align");
        fireEvent.click(dialog().querySelector("[aria-label='optional']")!);
      },
      "%fillmenu&name=align&default=Option A&opt=Option A&opt=Option B&isCheck=1&width=100%",
    ],
  ])("writes %s", async (_, item, fill, marker) => {
    const page = await renderEditor([[{ filename: "a.txt", content: "" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    await fromMenu("FillIn", item);
    fill();
    await advance(100);
    await ok();
    await advance(1000);
    expect(page.file(key)!.content).toBe(marker);
  });

  it("inserts the date menu's entries in the interface language's locale", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    await fromMenu("Date", "Long Date");
    await advance(1000);
    expect(page.file(key)!.content).toBe("%date&format=LLL&lang=en%");
  });
});

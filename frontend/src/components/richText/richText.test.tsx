import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { I18nextProvider } from "react-i18next";
import { Toast } from "@douyinfe/semi-ui";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../../locales";
import RichTextEditor, { type RichTextHandle } from "./Editor";

function renderRich(content: string) {
  const onChange = vi.fn();
  const onFieldClick = vi.fn();
  const ref = createRef<RichTextHandle>();
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <RichTextEditor ref={ref} fileKey="file_id_1" content={content} onChange={onChange} onFieldClick={onFieldClick} height="400px" />
    </I18nextProvider>,
  );
  const editor = () => ref.current!.getEditor()!;
  const written = () => onChange.mock.calls.at(-1)?.[1] as string | undefined;
  return { ref, editor, onChange, onFieldClick, written };
}

describe("the rich-text editor", () => {
  beforeEach(() => Toast.destroyAll());

  it("writes typed text in an empty file as one paragraph", () => {
    const page = renderRich("");
    act(() => void page.editor().chain().focus().insertContent("Hi").run());
    expect(page.onChange).toHaveBeenCalledWith("file_id_1", "<p>Hi</p>");
  });

  it("keeps a span's own style and class through an edit elsewhere, beside its colour", () => {
    const stored = '<p><span style="color: #ff0000; letter-spacing: 2px" class="brand">A</span> b</p>';
    const page = renderRich(stored);
    act(() => void page.editor().chain().focus("end").insertContent("!").run());
    const span = new DOMParser().parseFromString(page.written()!, "text/html").querySelector("span")!;
    expect(span.className).toBe("brand");
    expect(span.style.letterSpacing).toBe("2px");
    expect(span.style.color).toBe("rgb(255, 0, 0)");
    expect(span.textContent).toBe("A");
  });

  it("writes a cell's background and border as data attributes and style", () => {
    const page = renderRich("<table><tbody><tr><th><p>h</p></th></tr><tr><td><p>c</p></td></tr></tbody></table>");
    const e = page.editor();
    let cellPos = 0;
    e.state.doc.descendants((node, pos) => {
      if (node.type.name === "tableCell") cellPos = pos + 2;
    });
    act(() => void e.chain().focus().setTextSelection(cellPos).setCellAttribute("backgroundColor", "#fff2cc").setCellAttribute("borderWidth", "2px").run());
    const td = new DOMParser().parseFromString(page.written()!, "text/html").querySelector("td")!;
    expect([td.dataset.backgroundColor, td.dataset.borderWidth]).toEqual(["#fff2cc", "2px"]);
    expect([td.style.backgroundColor, td.style.borderWidth]).toEqual(["rgb(255, 242, 204)", "2px"]);
  });

  it("reads cell attributes back from stored HTML", () => {
    const page = renderRich('<table><tbody><tr><td style="background-color: #d9ead3; border-width: 3px"><p>c</p></td></tr></tbody></table>');
    act(() => void page.editor().chain().focus("end").insertContent("x").run());
    const td = new DOMParser().parseFromString(page.written()!, "text/html").querySelector("td")!;
    expect([td.dataset.backgroundColor, td.dataset.borderWidth]).toEqual(["#d9ead3", "3px"]);
  });

  it.each([
    ["javascript:alert(1)", null, true],
    ["data:text/html,<b>x</b>", null, true],
    ["https://example.com/a", "https://example.com/a", false],
    ["mailto:a@example.com", "mailto:a@example.com", false],
  ])("a link to %s is %s", async (href, kept, refused) => {
    const page = renderRich("<p>word</p>");
    fireEvent.click(screen.getByLabelText("Set Link"));
    act(() => void page.editor().commands.setTextSelection({ from: 1, to: 5 }));
    const input = await screen.findByLabelText("link-address");
    fireEvent.change(input, { target: { value: href } });
    fireEvent.click(screen.getAllByText("Set Link").at(-1)!);
    const shown = [...document.querySelectorAll(".semi-toast-content-text")].map((el) => el.textContent).join();
    expect(shown.includes("Only http, https, mailto and tel links are allowed")).toBe(refused);
    expect(page.editor().getHTML().includes("<a ")).toBe(kept !== null);
    if (kept) expect(page.editor().getHTML()).toContain(`href="${kept}"`);
  });

  it("drops stored unsafe links, runs nothing of stored HTML, and removes a link for an empty address", async () => {
    const spy = vi.fn();
    (globalThis as Record<string, unknown>).mqHostile = spy;
    const page = renderRich('<p><a href="javascript:mqHostile()">bad</a> <a href="https://ok.example">ok</a><img src="x" onerror="mqHostile()"></p>');
    const html = page.editor().getHTML();
    expect(html).not.toContain("javascript:");
    expect(html).not.toContain("onerror");
    expect(html).toContain('href="https://ok.example"');
    expect(spy).not.toHaveBeenCalled();
    delete (globalThis as Record<string, unknown>).mqHostile;

    act(() => void page.editor().commands.setTextSelection(7));
    fireEvent.click(screen.getByLabelText("Set Link"));
    await screen.findByLabelText("link-address");
    fireEvent.click(screen.getAllByText("Set Link").at(-1)!);
    expect(page.editor().getHTML()).not.toContain("https://ok.example");
  });

  it("offers Insert Table only outside a table, and the cell items only inside", async () => {
    renderRich("<p>x</p>");
    const item = (key: string) => document.querySelector(`[data-testid='table-menu'] [data-item='${key}']`)!;
    fireEvent.click(screen.getByLabelText("table-menu"));
    await screen.findByTestId("table-menu");
    expect(item("editor.insertTable").getAttribute("aria-disabled")).not.toBe("true");
    expect(item("editor.cellBackground").getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(item("editor.insertTable"));
    expect(item("editor.insertTable").getAttribute("aria-disabled")).toBe("true");
    expect(item("editor.addRowAfter").getAttribute("aria-disabled")).not.toBe("true");
    expect(item("editor.cellBackground").getAttribute("aria-disabled")).not.toBe("true");
  });

  it("shows markers as placeholders, writes them back, and edits only the clicked one", () => {
    const a = "%filltext&name=who&default=Ann%";
    const b = "%filltext&name=who&default=Bob%";
    const page = renderRich(`<p>${a} and ${b} %c%</p>`);
    const placeholders = [...document.querySelectorAll(".fillin-placeholder")];
    expect(placeholders.map((p) => p.textContent)).toEqual(["{{who}}", "{{who}}", "{{c}}"]);
    fireEvent.mouseDown(placeholders[1]);
    expect(page.onFieldClick).toHaveBeenCalledTimes(1);
    const occurrence = page.onFieldClick.mock.calls[0][0];
    expect(occurrence.abbr).toBe(b);
    act(() => page.ref.current!.replaceField(occurrence, "%filltext&name=who&default=Cy%"));
    expect(page.written()).toBe(`<p>${a} and %filltext&name=who&default=Cy% %c%</p>`);
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import FillInPage from ".";
import { createI18n } from "../../locales";
import { installFakeBackend, type Harness } from "../../../test/harness";
import { parseVariables } from "../../../test/fake-small-windows.mjs";
import type { FakeTable } from "../../bridge/fake";
import type { FillInVariable } from "../../types/records";
import { completeVariables, initialValues, layoutSentence } from "./form";

const vars = (content: string) => parseVariables(content) as unknown as FillInVariable[];

describe("fill-in form data", () => {
  it("starts each field at its default, check boxes at their state, menus at their first choice", () => {
    const content =
      "%filltext&name=a&default=x%%fillarea&name=b%%fillnote&name=c&default=n%%fillcheck&name=d&isCheck=1%" +
      "%fillcheck&name=e%%fillmenu&name=f&opt=1&opt=2%%fillmenu&name=g&default=2&opt=1&opt=2&isCheck=0%" +
      "%fillmenu&name=h%%filltext&name=a&default=other%%date&format=L%%cv%";
    expect(initialValues(vars(content))).toEqual({
      var_a: "x", // the first of two fields with one name
      var_b: "",
      var_c: "n",
      var_d: true,
      var_e: false,
      var_f: "1",
      var_g: "2",
      var_g_check: false,
      var_h: "",
    });
  });

  it("lays the sentence out at code point positions, emoji and line breaks included", () => {
    const content = "😀 %filltext&name=a% 🎉\r\n%cv%!";
    const pieces = layoutSentence(content, vars(content));
    expect(pieces.map((p) => ("text" in p ? p.text : `[${p.field.name}]`))).toEqual(["😀 ", "[a]", " 🎉\r\n", "[var_23]", "!"]);
  });

  it("completes the variables: dates, check boxes, shared names and defaults", () => {
    const now = new Date(2024, 2, 5, 9, 0);
    const content =
      "%fillcheck&name=c%%fillcheck&name=k&default=Yes%%filltext&name=n&default=d%%filltext&name=n%" +
      "%fillmenu&name=m&opt=a&isCheck=1%%date%%date&format=DD/MM&calc=-1%%c%";
    const variables = vars(content);
    const values = { ...initialValues(variables), var_c: true, var_k: true, var_n: "", var_m_check: false };
    const done = completeVariables(variables, values, now);
    expect(done.map((v) => [v.varType, v.value, v.isCheck])).toEqual([
      ["check", "", true], // ticked without a default: only isCheck tells
      ["check", "Yes", true],
      ["text", "", null], // cleared by the user
      ["text", "", null], // shares the value of its name
      ["menu", "a", true], // the menu's own check box is not sent
      ["date", "2024-03-05", null],
      ["date", "04/03", null],
      ["cursor", null, null],
    ]);
    expect(completeVariables(variables, {}, now)[2].value).toBe("d");
  });
});

let harness: Harness;
const answers = () => harness.backend.state.small.fillinAnswers;
const calls = (cmd: string) => harness.transport.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const settle = () => act(async () => {});

function renderFillIn(extra: FakeTable = {}) {
  harness = installFakeBackend({}, extra, "fillin");
  return render(
    <I18nextProvider i18n={createI18n("en")}>
      <FillInPage />
    </I18nextProvider>,
  );
}

async function open(content: string, env = "plain", copyOnly = false) {
  const request = harness.backend.openFillIn((e, p, target) => harness.hub.deliver(e, p, target), content, env, copyOnly);
  await settle();
  return request;
}

async function focusChanged(focused: boolean) {
  harness.hub.deliver("window://focus-changed", { label: "fillin", focused });
  await settle();
}

async function clickButton(name: string) {
  const button = screen.getByRole("button", { name });
  fireEvent.mouseDown(button);
  fireEvent.click(button);
  await act(() => vi.advanceTimersByTimeAsync(100));
  await settle();
}

const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(document, { key: k, ...init });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2024, 2, 5, 14, 7, 9));
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("Fill-in page", () => {
  it("waits for a request, then shows the sentence with a control per field", async () => {
    renderFillIn();
    await settle();
    expect(screen.getByText("Wait for input...")).toBeTruthy();
    await open(
      "Dear %filltext&name=who&default=Ann%, %fillnote&name=n&default=be kind% %date% %date&calc=-1% %date&format=LL&lang=zh-hk% " +
        "%clavier&key=Tab% %clavier&key=ArrowUp&modifier=Ctrl&modifier=Shift% %cv% %c% %s:sig%",
    );
    expect(screen.getByText("Fill in variable")).toBeTruthy();
    expect(screen.getByText("plain")).toBeTruthy();
    const input = screen.getByPlaceholderText("who") as HTMLInputElement;
    expect(input.value).toBe("Ann");
    expect(document.activeElement).toBe(input); // the first field is a text field
    const body = document.querySelector(".mq-fillin-sentence")!.textContent!;
    for (const shown of ["Dear ", "📝 be kind", "📅 2024-03-05", "📅 2024-03-04", "📅 2024年3月5日", "⌨️ Tab", "⌨️ Ctrl+Shift+ArrowUp", "📋 Clipboard", "▎Cursor", "%s:sig%"]) {
      expect(body).toContain(shown);
    }
  });

  it("gives no field the focus when the first one is a menu", async () => {
    renderFillIn();
    await open("%fillmenu&name=m&opt=a% %filltext&name=t%");
    expect(document.activeElement).toBe(document.body);
  });

  it("shares one value between fields of one name and sends the completed variables", async () => {
    renderFillIn();
    const request = await open("%filltext&name=x% and %filltext&name=x% %fillcheck&name=ok%");
    const [first, second] = screen.getAllByPlaceholderText("x") as HTMLInputElement[];
    fireEvent.change(first, { target: { value: "typed" } });
    expect(second.value).toBe("typed");
    fireEvent.click(screen.getByRole("checkbox"));
    await clickButton("Confirm");
    expect(answers()).toEqual([
      {
        cmd: "submit_fillin",
        requestId: request.requestId,
        variables: [
          expect.objectContaining({ varType: "text", value: "typed" }),
          expect.objectContaining({ varType: "text", value: "typed" }),
          expect.objectContaining({ varType: "check", value: "", isCheck: true }),
        ],
      },
    ]);
    expect(screen.getByText("Wait for input...")).toBeTruthy();
  });

  it("copies with Ctrl+Enter in copy mode and with Ctrl+Shift+Enter otherwise", async () => {
    renderFillIn();
    await open("%filltext&name=a%", "plain", true);
    expect(screen.queryByRole("button", { name: "Confirm" })).toBeNull();
    key("Enter", { ctrlKey: true });
    await settle();
    await open("%filltext&name=a%");
    key("Enter", { ctrlKey: true, shiftKey: true });
    await settle();
    await open("%filltext&name=a%");
    key("Enter", { metaKey: true });
    await settle();
    expect(answers().map((a) => a.cmd)).toEqual(["submit_fillin_copy_only", "submit_fillin_copy_only", "submit_fillin"]);
  });

  it("keeps the request and the typed values when the back end no longer holds it", async () => {
    renderFillIn();
    const request = await open("%filltext&name=a%");
    fireEvent.change(screen.getByPlaceholderText("a"), { target: { value: "mine" } });
    harness.backend.state.small.fillinPending.delete(request.requestId); // expired
    key("Enter", { ctrlKey: true });
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(`No pending FillIn found for: ${request.requestId}`);
    expect((screen.getByPlaceholderText("a") as HTMLInputElement).value).toBe("mine");
    expect(console.error).toHaveBeenCalledWith("[FillIn] Submit error:", `No pending FillIn found for: ${request.requestId}`);
  });

  it("says when a newer request replaced the one on screen, until the next answer", async () => {
    renderFillIn();
    const first = await open("%filltext&name=a%");
    expect(screen.getByRole("status").textContent).toBe("");
    await open("%filltext&name=b%");
    expect(screen.getByRole("status").textContent).toBe("An earlier fill-in form was replaced; its values were not used");
    expect(console.warn).toHaveBeenCalledWith("[FillIn] Replaced request:", first.requestId);
    key("Enter", { ctrlKey: true });
    await settle();
    await open("%filltext&name=c%");
    expect(screen.getByRole("status").textContent).toBe("");
  });

  it("cancels on Escape, or when the focus stays away 200 ms unless a button is pressed", async () => {
    renderFillIn();
    const first = await open("%filltext&name=a%");
    key("Escape");
    await settle();
    const second = await open("%filltext&name=a%");
    await focusChanged(false);
    await act(() => vi.advanceTimersByTimeAsync(150));
    await focusChanged(true); // back in time
    await act(() => vi.advanceTimersByTimeAsync(300));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Confirm" }));
    await focusChanged(false); // the press moved the focus: no cancel
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(answers().map((a) => [a.cmd, a.requestId])).toEqual([["cancel_fillin", first.requestId]]);
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(answers().at(-1)).toMatchObject({ cmd: "submit_fillin", requestId: second.requestId });
    // Without a request the window only hides.
    key("Escape");
    await settle();
    expect(calls("plugin:window|hide")).toEqual([{ label: "fillin" }]);
  });

  it("shows rich text between the fields without running any of it", async () => {
    const spied = window as unknown as { pwned?: number };
    renderFillIn();
    await open(
      `<b>Hi %filltext&name=a% there</b>` +
        `<img src=x onerror="window.pwned=1"><iframe srcdoc="<script>parent.pwned=2</script>"></iframe>` +
        `<svg onload="window.pwned=3"></svg><meta http-equiv="refresh" content="0;url=https://example.com">` +
        `<a href="javascript:window.pwned=4">link</a><form action="https://example.com"><input name=q></form>` +
        `<style>body{display:none}</style><ul><li>item</li></ul><img src="data:image/png;base64,AA==">`,
      "rich",
    );
    await act(() => vi.advanceTimersByTimeAsync(50));
    const sentence = document.querySelector(".mq-fillin-rich")!;
    const bold = sentence.querySelector("b")!;
    expect(bold.textContent).toBe("Hi  there");
    expect(bold.querySelector("input")?.getAttribute("placeholder")).toBe("a");
    expect(sentence.querySelector("li")?.textContent).toBe("item");
    expect(sentence.querySelectorAll("iframe, svg, meta, form, style, script")).toHaveLength(0);
    expect([...sentence.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([null, "data:image/png;base64,AA=="]);
    expect(sentence.querySelector("a")!.hasAttribute("href")).toBe(false);
    fireEvent.click(sentence.querySelector("a")!);
    expect(spied.pwned).toBeUndefined();
    expect(sentence.querySelectorAll("input")).toHaveLength(1);
  });
});

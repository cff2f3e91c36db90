import { describe, expect, it } from "vitest";
import { plainTextHover } from "./hover";

// The Markdown parser Monaco renders hover messages with (outside the
// package's public entry points, so reached by its file).
const markedFile = new URL("../../../node_modules/monaco-editor/esm/vs/base/common/marked/marked.js", import.meta.url);
const { marked } = (await import(/* @vite-ignore */ markedFile.pathname)) as {
  marked: { parse(text: string, options: { async: false }): string };
};

function rendered(text: string): HTMLElement {
  const body = document.createElement("div");
  body.innerHTML = marked.parse(plainTextHover(text).value, { async: false });
  return body;
}

describe("plainTextHover", () => {
  it("shows a hostile field name as its characters: no link, image or element", () => {
    const name = "占位符: [x](http://a) ![y](https://b) <b>z</b> `c` *d* &amp; <https://e>";
    const body = rendered(name);
    expect(body.querySelectorAll("a, img, b, code, em, strong").length).toBe(0);
    expect(body.textContent?.trim()).toBe(name);
  });

  it("is neither trusted nor allowed HTML", () => {
    expect(plainTextHover("x")).toMatchObject({ isTrusted: false, supportHtml: false });
  });
});

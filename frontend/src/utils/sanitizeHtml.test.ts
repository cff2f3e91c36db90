import { describe, expect, it } from "vitest";
import { sanitizeHtml } from "./sanitizeHtml";

describe("sanitizeHtml", () => {
  it.each([
    ['<a href="https://x.org/a?b=1">s</a>', '<a href="https://x.org/a?b=1" rel="noopener noreferrer">s</a>'],
    ['<a href="mailto:a@b.c">m</a>', '<a href="mailto:a@b.c" rel="noopener noreferrer">m</a>'],
    ['<a href=" JaVaScRiPt:alert(1)">j</a>', "<a>j</a>"],
    ['<a href="data:text/html,<script>1</script>">d</a>', "<a>d</a>"],
    ['<a href="/settings">r</a>', "<a>r</a>"],
    ['<img src="https://tracker.example/p.gif" alt="p">', '<img alt="p">'],
    ['<span style="color: red; font-weight: bold">c</span>', '<span style="color: red; font-weight: bold">c</span>'],
    ['<span style="background:url(https://tracker.example/p.gif)">u</span>', "<span>u</span>"],
    ['<table><tr><td colspan="2" class="x" id="y">t</td></tr></table>', '<table><tbody><tr><td colspan="2">t</td></tr></tbody></table>'],
    ['<p data-x="1" onclick="x()">p</p><object data="x"></object><embed src="x"><base href="https://e.org">', "<p>p</p>"],
    ['<math><mi xlink:href="javascript:1">m</mi></math><noscript><p title="</noscript><img src=x onerror=1>">', ""],
  ])("%s", (html, safe) => {
    expect(sanitizeHtml(html)).toBe(safe);
  });

  it("keeps only the attributes it is asked to keep beyond its own", () => {
    expect(sanitizeHtml('<span data-mq-field="t-0" data-other="1"></span>', ["data-mq-field"])).toBe('<span data-mq-field="t-0"></span>');
  });
});

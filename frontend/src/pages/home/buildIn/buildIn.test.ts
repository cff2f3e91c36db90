import { describe, expect, it } from "vitest";
import { CATEGORY_KEYS, initBuildIn } from ".";

const COUNTS = { ai: 12, email: 5, rich: 6, code: 10, dev: 13, date: 11, symbol: 26, fn: 4, keyboard: 2, script: 9, syntax: 15 };

describe("template groups", () => {
  const en = initBuildIn("en");
  const zh = initBuildIn("zh_TW");

  it("have the eleven categories in menu order with their entries, in both sets", () => {
    for (const set of [en, zh]) {
      expect(set.map((c) => c.key)).toEqual([...CATEGORY_KEYS]);
      expect(Object.fromEntries(set.map((c) => [c.key, c.list.length]))).toEqual(COUNTS);
    }
    expect(en.map((c) => c.name)[6]).toBe("✨ Symbols");
    expect(zh.map((c) => c.name)[6]).toBe("✨ 特殊符号");
    expect(initBuildIn("de")[0].name).toBe("🤖 AI Prompts");
  });

  it("share abbreviations but for the fourth date entry", () => {
    const abbrs = (set: typeof en) => set.flatMap((c) => c.list.map((e) => e.abbr));
    const differing = abbrs(en).map((a, i) => [a, abbrs(zh)[i]]).filter(([a, b]) => a !== b);
    expect(differing).toEqual([["d.long", "d.cn"]]);
    expect(new Set(abbrs(en)).size).toBe(abbrs(en).length);
  });

  it("leave out scripts this platform cannot run", () => {
    const envs = en.flatMap((c) => c.list.map((e) => e.env ?? "plain"));
    expect(envs).not.toContain("applescript");
    expect(en.find((c) => c.key === "script")!.list.map((e) => e.abbr)).toEqual([
      "x.tb", "x.csv", "x.t2t", "x.uid", "x.st", "x.wr", "x.jsn", "x.fmt", "x.cs",
    ]);
  });

  it.each([
    ["Translate.txt", "Please translate the following content into %fillmenu&name=lang&default=Chinese&opt=Chinese&opt=English&opt=Japanese&opt=Korean&opt=French&opt=German%, maintaining the original tone and style:\n\n%cv%"],
    ["ConsoleLog.ts", "console.log('%filltext&name=label&default=DEBUG%:', %cv%)"],
    ["CurrentDate.txt", "%date&format=YYYY-MM-DD&lang=en%"],
    ["Yesterday.txt", "%date&format=YYYY-MM-DD&lang=en&calc=-1%"],
    ["TimestampMs.txt", "%date&format=x&lang=en%"],
    ["CursorPosition.txt", "Text here %c%cursor will be here"],
    ["WrapClipboard.txt", "【%cv%】"],
    ["KeyBoard.txt", "%clavier&key=Tab% %clavier&key=Tab% %clavier&key=Tab%"],
    ["CustomKeyboard.txt", "What a great day!!%clavier&key=Backspace% %clavier&key=Enter%"],
    ["TODO.txt", "// TODO: %filltext&name=task&default=task to complete% (@%filltext&name=author&default=author% %date&format=YYYY-MM-DD&lang=en%)"],
  ])("%s reads as its category says", (filename, content) => {
    expect(en.flatMap((c) => c.list).find((e) => e.filename === filename)!.content).toBe(content);
  });

  it("date the Chinese set in zh-cn", () => {
    const dates = zh.find((c) => c.key === "date")!.list;
    expect(dates.every((e) => e.content.includes("&lang=zh-cn"))).toBe(true);
    expect(dates[3].content).toBe("%date&format=YYYY年MM月DD日&lang=zh-cn%");
  });

  it("hold no percent sign outside a marker", () => {
    const markers = /%(filltext|fillarea|fillnote|fillcheck|fillmenu|date|clavier|cv|c|s:)(&[^%]+)?%/g;
    const stray = [...en, ...zh].flatMap((c) => c.list).filter((e) => e.content.replace(markers, "").includes("%"));
    expect(stray.map((e) => e.filename)).toEqual([]);
  });
});

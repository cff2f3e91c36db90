// Every text the main window's pages look up is in the catalogue: a missing
// key would show the key itself to the user.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { SORT_ENTRIES } from "../../components/StatusBar";
import { catalogue } from "../../locales";
import { SCOPE_LABELS } from "../Group";
import { EXPAND_TYPES } from "../GroupEdit";

const FOLDERS = ["src/pages/home", "src/pages/Group", "src/pages/GroupEdit", "src/pages/Snippet", "src/pages/Welcome", "src/components/StatusBar"];

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !name.includes(".test.") ? [path] : [];
  });
}

describe("the main window's texts", () => {
  it("are all in the catalogue", () => {
    const keys = new Set<string>();
    for (const file of FOLDERS.flatMap(sources)) {
      const text = readFileSync(file, "utf8");
      for (const match of text.matchAll(/\bt\(\s*"([^"]+)"/g)) keys.add(match[1]);
      // t(flag ? "one" : "other")
      for (const match of text.matchAll(/\bt\([^"()]*\?\s*"([^"]+)"\s*:\s*"([^"]+)"/g)) keys.add(match[1]).add(match[2]);
    }
    for (const entry of SORT_ENTRIES) keys.add(entry.label);
    for (const label of Object.values(SCOPE_LABELS)) keys.add(label);
    for (const type of EXPAND_TYPES) keys.add(type.label);
    for (const action of ["push", "pull", "conflict", "resolve"]) keys.add(`sync.action.${action}`);
    expect(keys.size).toBeGreaterThan(60);
    expect([...keys].filter((key) => !(key in catalogue.en))).toEqual([]);
  });
});

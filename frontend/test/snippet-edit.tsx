// The snippet editor panel over the fake library, for its unit tests: a
// fresh library holding the given snippets, English texts, and the panel
// opened on one of them as the snippet list opens it.

import { act, render } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { createI18n } from "../src/locales";
import SnippetEdit from "../src/pages/SnippetEdit";
import { send } from "../src/pages/home/messages";
import type { Snippet } from "../src/types/records";
import { advance, installLibraryBackend, resetPage } from "./home";

export interface SeedFile {
  filename?: string;
  content?: string;
  env?: string;
  abbr?: string;
}

export async function renderEditor(seed: SeedFile[][], config: Record<string, unknown> = {}) {
  resetPage();
  window.localStorage.setItem("mirabelquill-language", '"en"');
  const fake = installLibraryBackend();
  Object.assign(fake.backend.state.config, config);
  const root = fake.rootKey();
  const personal = (fake.table.create_group({ title: "Personal", superKey: root }, {} as never) as { key: string }).key;
  const snippets = seed.map(
    (files) =>
      fake.table.create_snippet({ rawSnippet: JSON.stringify({ description: "", files }), groupId: personal }, {} as never) as Snippet,
  );
  const view = render(
    <I18nextProvider i18n={createI18n("en")}>
      <SnippetEdit />
    </I18nextProvider>,
  );
  const open = async (snippet: Snippet, fileKey?: string) => {
    act(() => send("getSnippet", { snippet: fake.snippet(snippet.key)!, ...(fileKey ? { fileKey } : {}) }));
    await advance();
  };
  await open(snippets[0]);
  return { ...fake, view, snippets, open };
}

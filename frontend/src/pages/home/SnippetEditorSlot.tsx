// The right-hand panel of the library layout until the snippet editor takes
// its place: it follows "snippetEdit"/"getSnippet" as the editor will (the
// opened snippet becomes the current one) and names the open snippet.

import { Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useBus } from "../../bus";
import { usePersistedState } from "../../hooks/usePersistedState";
import { KEY_CURRENT_SNIPPET, type CurrentSnippet } from "./keys";
import { matcher, type GetSnippetPayload } from "./messages";

export default function SnippetEditorSlot() {
  const { t } = useTranslation();
  const [snippet, setSnippet] = usePersistedState<CurrentSnippet>(KEY_CURRENT_SNIPPET, {});
  useBus(matcher("getSnippet"), (m) => setSnippet((m.payload as GetSnippetPayload).snippet), [setSnippet]);
  return (
    <div style={{ padding: 16 }} data-testid="editor-slot">
      {snippet.key && (
        <Typography.Title heading={5} ellipsis={{ showTooltip: true }} data-snippet={snippet.key}>
          {snippet.description || t("untitledSnippet")}
        </Typography.Title>
      )}
    </div>
  );
}

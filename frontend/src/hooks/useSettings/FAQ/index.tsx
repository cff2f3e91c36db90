// The FAQ panel: questions and answers built into the front end, in the
// stored interface language; rebuilt (all closed) when the language changes.

import { Collapse, Typography } from "@douyinfe/semi-ui";
import { faq, faqText } from "../../../locales/faq";
import { getDefaultLang } from "../../../utils/lang";
import { usePersistedState } from "../../usePersistedState";

export default function FAQ() {
  const [language] = usePersistedState<string>("mirabelquill-language", getDefaultLang());
  return (
    <div data-panel="faq">
      <Collapse accordion key={language}>
        {faq.map((entry, i) => (
          <Collapse.Panel key={i} itemKey={String(i)} header={faqText(entry.title, language)}>
            <Typography.Paragraph style={{ whiteSpace: "pre-line" }}>{faqText(entry.description, language)}</Typography.Paragraph>
          </Collapse.Panel>
        ))}
      </Collapse>
    </div>
  );
}

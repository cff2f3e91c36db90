// The support panel: how to reach the makers. The contact address is a
// setting of the build (MQ_CONTACT_EMAIL).

import { Collapse, Tag, Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";

export const CONTACT_EMAIL = __MQ_CONTACT_EMAIL__;

export default function Support() {
  const { t } = useTranslation();
  return (
    <div data-panel="support">
      <Collapse defaultActiveKey={["contact", "promote"]}>
        <Collapse.Panel
          itemKey="contact"
          header={t("aboutMe")}
          extra={
            <Tag color="blue" data-testid="contact">
              {t("email")}: {CONTACT_EMAIL}
            </Tag>
          }
        >
          <Typography.Paragraph>{t("aboutMeContent")}</Typography.Paragraph>
        </Collapse.Panel>
        <Collapse.Panel itemKey="promote" header={t("promoteApp")} extra={<Tag color="green">{t("thankYou")}</Tag>}>
          <Typography.Paragraph>{t("promoteAppReward")}</Typography.Paragraph>
        </Collapse.Panel>
      </Collapse>
    </div>
  );
}

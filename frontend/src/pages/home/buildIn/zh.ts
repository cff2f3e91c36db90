// The Chinese template set: the English set's file names and abbreviations
// (but for the fourth date entry), with Chinese texts and dates in "zh-cn".

import type { BuildInEntry, CategoryKey } from ".";
import { dateEntries } from "./en";
import { code, dev, script, symbol, syntax } from "./shared";

export const CATEGORY_NAMES_ZH: Record<CategoryKey, string> = {
  ai: "🤖 AI 提示语",
  email: "📧 邮件模板",
  rich: "📝 富文本模板",
  code: "💻 代码片段",
  dev: "🛠️ 开发工具",
  date: "📅 日期时间",
  symbol: "✨ 特殊符号",
  fn: "🎯 占位符",
  keyboard: "⌨️ 模拟键盘",
  script: "📜 脚本示例",
  syntax: "🎨 语法高亮",
};


const e = (filename: string, abbr: string, content: string, env?: string): BuildInEntry =>
  env ? { filename, abbr, content, env } : { filename, abbr, content };

const ai: BuildInEntry[] = [
  e(
    "Translate.txt",
    "/trans",
    "请将以下内容翻译成%fillmenu&name=lang&default=英文&opt=英文&opt=中文&opt=日文&opt=韩文&opt=法文&opt=德文%，保持原文的语气和风格：\n\n%cv%",
  ),
  e("Polish.txt", "/polish", "请润色以下文字，使其通顺自然，并保持原意：\n\n%cv%"),
  e("Summarize.txt", "/sum", "请用%filltext&name=points&default=3%个要点总结以下内容：\n\n%cv%"),
  e("Explain.txt", "/explain", "请用通俗的语言解释以下内容，并举一个生活中的例子：\n\n%cv%"),
  e("CodeReview.txt", "/review", "请审查以下代码，指出其中的错误、不清楚的命名和缺失的错误处理，并给出改进建议：\n\n%cv%"),
  e("ExplainCode.txt", "/codeexp", "请逐步解释以下代码的作用：\n\n%cv%"),
  e("GenerateTests.txt", "/test", "请用%filltext&name=framework&default=Vitest%为以下代码编写单元测试，覆盖正常情况和边界情况：\n\n%cv%"),
  e("Refactor.txt", "/refactor", "请在不改变行为的前提下重构以下代码，使其更易读、更易维护：\n\n%cv%"),
  e("Outline.txt", "/outline", "请为一篇关于%filltext&name=topic&default=主题%的文章写一个大纲，包括引言、%filltext&name=sections&default=3%个部分和结论。"),
  e("Expand.txt", "/expand", "请将以下要点扩写成约%filltext&name=words&default=300%字的一段结构清晰的文字：\n\n%cv%"),
  e("ProsCons.txt", "/proscons", "请列出%filltext&name=subject&default=该方案%的优点和缺点，并给出简短的建议。"),
  e("SWOT.txt", "/swot", "请对%filltext&name=subject&default=我们的产品%做一个SWOT分析（优势、劣势、机会、威胁），以表格呈现。"),
];

const email: BuildInEntry[] = [
  e(
    "MeetingInvite.txt",
    "/meet",
    "%filltext&name=name&default=各位%好：\n\n诚邀您参加关于%filltext&name=topic&default=项目进展%的会议。\n\n日期：%date&format=YYYY-MM-DD&lang=zh-cn&calc=1%\n时间：%filltext&name=time&default=10:00%\n地点：%filltext&name=place&default=一号会议室%\n\n如时间不便，请告知。\n\n此致",
  ),
  e(
    "LeaveRequest.txt",
    "/leave",
    "%filltext&name=manager&default=领导%您好：\n\n因%fillmenu&name=reason&default=个人事务&opt=个人事务&opt=身体不适&opt=家庭事务%，我申请自%filltext&name=from&default=开始日期%至%filltext&name=to&default=结束日期%请假。\n\n请假期间，我的工作由%filltext&name=cover&default=同事%代为处理。\n\n此致",
  ),
  e(
    "StatusReport.txt",
    "/report",
    "工作汇报（%date&format=YYYY年MM月DD日&lang=zh-cn%）\n\n已完成：\n%fillarea&name=done&rows=3%\n\n下一步：\n%fillarea&name=next&rows=3%\n\n阻碍：%filltext&name=blockers&default=无%",
  ),
  e("ThankYou.txt", "/thx", "%filltext&name=name&default=您%好：\n\n非常感谢%filltext&name=reason&default=您的帮助%，我非常感激。\n\n此致"),
  e("FollowUp.txt", "/followup", "%filltext&name=name&default=您%好：\n\n想跟进一下关于%filltext&name=topic&default=上次沟通%的事情，请问有新的进展吗？\n\n提前感谢！"),
];

const rich: BuildInEntry[] = [
  e(
    "CompanyNotice.html",
    "/notice",
    "<h2>通知</h2><p>各位同事：</p><p>%fillarea&name=notice&rows=4&default=特此通知%</p><p>%date&format=YYYY年MM月DD日&lang=zh-cn%</p>",
    "rich",
  ),
  e(
    "ProductIntro.html",
    "/product",
    "<h2>%filltext&name=product&default=产品名称%</h2><p><strong>一句话介绍：</strong>%filltext&name=summary%</p><ul><li>功能一</li><li>功能二</li><li>功能三</li></ul>",
    "rich",
  ),
  e(
    "EventInvitation.html",
    "/event",
    "<h2>诚挚邀请</h2><p>欢迎参加<strong>%filltext&name=event&default=我们的活动%</strong>。</p><p>📅 %filltext&name=when&default=时间% · 📍 %filltext&name=place&default=地点%</p><p>期待您的光临！</p>",
    "rich",
  ),
  e(
    "WeeklyReport.html",
    "/weekly",
    "<h3>周报</h3><p><strong>本周完成</strong></p><ol><li>%filltext&name=done%</li></ol><p><strong>下周计划</strong></p><ol><li>%filltext&name=plan%</li></ol><p><strong>风险</strong>：%filltext&name=risks&default=无%</p>",
    "rich",
  ),
  e(
    "Quotation.html",
    "/quote",
    '<h3>报价单</h3><table border="1" cellpadding="6"><tr><th>项目</th><th>数量</th><th>单价</th></tr><tr><td>%filltext&name=item%</td><td>%filltext&name=quantity&default=1%</td><td>%filltext&name=price%</td></tr></table><p>报价有效期30天。</p>',
    "rich",
  ),
  e(
    "PersonalBio.html",
    "/bio",
    "<p><strong>%filltext&name=name&default=你的名字%</strong>，%filltext&name=role&default=软件工程师%，热爱%filltext&name=interest&default=制作好用的工具%。</p>",
    "rich",
  ),
];

const fn: BuildInEntry[] = [
  e("CursorPosition.txt", ";;cur", "这里是文字 %c%光标会停在这里"),
  e("PasteClipboard.txt", ";;cv", "%cv%"),
  e("WrapClipboard.txt", ";;cw", "【%cv%】"),
  e("MultiCursor.txt", ";;mc", "姓名：%filltext&name=name%\n邮箱：%filltext&name=email%\n电话：%filltext&name=phone%"),
];

const keyboard: BuildInEntry[] = [
  e("KeyBoard.txt", "k.tab", "%clavier&key=Tab% %clavier&key=Tab% %clavier&key=Tab%"),
  e("CustomKeyboard.txt", "k.demo", "今天天气真好！！%clavier&key=Backspace% %clavier&key=Enter%"),
];

export const chineseEntries: Record<CategoryKey, BuildInEntry[]> = {
  ai,
  email,
  rich,
  code,
  dev: dev("zh-cn"),
  date: dateEntries("zh-cn", e("ChineseDate.txt", "d.cn", "%date&format=YYYY年MM月DD日&lang=zh-cn%")),
  symbol,
  fn,
  keyboard,
  script,
  syntax,
};

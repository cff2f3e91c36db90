// The English template set.

import type { BuildInEntry, CategoryKey } from ".";
import { code, dev, script, symbol, syntax } from "./shared";

export const CATEGORY_NAMES_EN: Record<CategoryKey, string> = {
  ai: "🤖 AI Prompts",
  email: "📧 Email Templates",
  rich: "📝 Rich Text Templates",
  code: "💻 Code Snippets",
  dev: "🛠️ Dev Tools",
  date: "📅 Date & Time",
  symbol: "✨ Symbols",
  fn: "🎯 Placeholders",
  keyboard: "⌨️ Keyboard",
  script: "📜 Scripts",
  syntax: "🎨 Syntax Highlighting",
};

const e = (filename: string, abbr: string, content: string, env?: string): BuildInEntry =>
  env ? { filename, abbr, content, env } : { filename, abbr, content };

const ai: BuildInEntry[] = [
  e(
    "Translate.txt",
    "/trans",
    "Please translate the following content into %fillmenu&name=lang&default=Chinese&opt=Chinese&opt=English&opt=Japanese&opt=Korean&opt=French&opt=German%, maintaining the original tone and style:\n\n%cv%",
  ),
  e("Polish.txt", "/polish", "Please polish the following text so that it reads clearly and naturally, keeping its meaning:\n\n%cv%"),
  e("Summarize.txt", "/sum", "Summarize the following content in %filltext&name=points&default=3% key points:\n\n%cv%"),
  e("Explain.txt", "/explain", "Explain the following in simple terms, with one everyday example:\n\n%cv%"),
  e(
    "CodeReview.txt",
    "/review",
    "Review the following code. Point out bugs, unclear names and missing error handling, and suggest improvements:\n\n%cv%",
  ),
  e("ExplainCode.txt", "/codeexp", "Explain what the following code does, step by step:\n\n%cv%"),
  e(
    "GenerateTests.txt",
    "/test",
    "Write unit tests with %filltext&name=framework&default=Vitest% for the following code, covering the normal cases and the edge cases:\n\n%cv%",
  ),
  e("Refactor.txt", "/refactor", "Refactor the following code so that it is easier to read and maintain, without changing its behaviour:\n\n%cv%"),
  e(
    "Outline.txt",
    "/outline",
    "Write an outline for an article about %filltext&name=topic&default=the topic%, with an introduction, %filltext&name=sections&default=3% sections and a conclusion.",
  ),
  e(
    "Expand.txt",
    "/expand",
    "Expand the following notes into a well-structured text of about %filltext&name=words&default=200% words:\n\n%cv%",
  ),
  e("ProsCons.txt", "/proscons", "List the pros and cons of %filltext&name=subject&default=the option%, then give a short recommendation."),
  e(
    "SWOT.txt",
    "/swot",
    "Make a SWOT analysis (strengths, weaknesses, opportunities, threats) of %filltext&name=subject&default=our product%, as a table.",
  ),
];

const email: BuildInEntry[] = [
  e(
    "MeetingInvite.txt",
    "/meet",
    "Hi %filltext&name=name&default=team%,\n\nI would like to invite you to a meeting about %filltext&name=topic&default=the project%.\n\nDate: %date&format=YYYY-MM-DD&lang=en&calc=1%\nTime: %filltext&name=time&default=10:00%\nPlace: %filltext&name=place&default=Meeting room 1%\n\nPlease let me know if this time does not suit you.\n\nBest regards",
  ),
  e(
    "LeaveRequest.txt",
    "/leave",
    "Dear %filltext&name=manager&default=manager%,\n\nI would like to request leave from %filltext&name=from&default=first day% to %filltext&name=to&default=last day% for %fillmenu&name=reason&default=personal reasons&opt=personal reasons&opt=medical reasons&opt=family matters%.\n\nDuring my absence %filltext&name=cover&default=a colleague% will take care of my tasks.\n\nKind regards",
  ),
  e(
    "StatusReport.txt",
    "/report",
    "Status report, %date&format=YYYY-MM-DD&lang=en%\n\nDone:\n%fillarea&name=done&rows=3%\n\nNext:\n%fillarea&name=next&rows=3%\n\nBlockers: %filltext&name=blockers&default=none%",
  ),
  e("ThankYou.txt", "/thx", "Hi %filltext&name=name&default=there%,\n\nThank you very much for %filltext&name=reason&default=your help%. I really appreciate it.\n\nBest regards"),
  e(
    "FollowUp.txt",
    "/followup",
    "Hi %filltext&name=name&default=there%,\n\nI am following up on my message about %filltext&name=topic&default=our last conversation%. Is there any news?\n\nThanks in advance",
  ),
];

const rich: BuildInEntry[] = [
  e(
    "CompanyNotice.html",
    "/notice",
    "<h2>Notice</h2><p>Dear colleagues,</p><p>%fillarea&name=notice&rows=4&default=Please note that%</p><p>%date&format=YYYY-MM-DD&lang=en%</p>",
    "rich",
  ),
  e(
    "ProductIntro.html",
    "/product",
    "<h2>%filltext&name=product&default=Product name%</h2><p><strong>In one sentence:</strong> %filltext&name=summary%</p><ul><li>First feature</li><li>Second feature</li><li>Third feature</li></ul>",
    "rich",
  ),
  e(
    "EventInvitation.html",
    "/event",
    "<h2>You are invited</h2><p>Join us for <strong>%filltext&name=event&default=our event%</strong>.</p><p>📅 %filltext&name=when&default=date and time% · 📍 %filltext&name=place&default=place%</p><p>We look forward to seeing you!</p>",
    "rich",
  ),
  e(
    "WeeklyReport.html",
    "/weekly",
    "<h3>Weekly report</h3><p><strong>Done this week</strong></p><ol><li>%filltext&name=done%</li></ol><p><strong>Planned for next week</strong></p><ol><li>%filltext&name=plan%</li></ol><p><strong>Risks</strong>: %filltext&name=risks&default=none%</p>",
    "rich",
  ),
  e(
    "Quotation.html",
    "/quote",
    '<h3>Quotation</h3><table border="1" cellpadding="6"><tr><th>Item</th><th>Quantity</th><th>Unit price</th></tr><tr><td>%filltext&name=item%</td><td>%filltext&name=quantity&default=1%</td><td>%filltext&name=price%</td></tr></table><p>Valid for 30 days.</p>',
    "rich",
  ),
  e(
    "PersonalBio.html",
    "/bio",
    "<p><strong>%filltext&name=name&default=Your name%</strong> is a %filltext&name=role&default=software engineer% who enjoys %filltext&name=interest&default=building useful tools%.</p>",
    "rich",
  ),
];

/** The date entries in a locale; the fourth entry is the set's own long date. */
export function dateEntries(lang: string, fourth: BuildInEntry): BuildInEntry[] {
  const d = (filename: string, abbr: string, format: string, calc?: number) =>
    e(filename, abbr, `%date&format=${format}&lang=${lang}${calc ? `&calc=${calc}` : ""}%`);
  return [
    d("CurrentDate.txt", "d.now", "YYYY-MM-DD"),
    d("CurrentTime.txt", "d.time", "HH:mm:ss"),
    d("DateTime.txt", "d.full", "YYYY-MM-DD HH:mm:ss"),
    fourth,
    d("Weekday.txt", "d.week", "dddd"),
    d("Yesterday.txt", "d.-1", "YYYY-MM-DD", -1),
    d("Tomorrow.txt", "d.+1", "YYYY-MM-DD", 1),
    d("LastWeek.txt", "d.-7", "YYYY-MM-DD", -7),
    d("TimestampSec.txt", "d.unix", "X"),
    d("TimestampMs.txt", "d.unixms", "x"),
    d("ISODate.txt", "d.iso", "YYYY-MM-DD[T]HH:mm:ssZ"),
  ];
}

const fn: BuildInEntry[] = [
  e("CursorPosition.txt", ";;cur", "Text here %c%cursor will be here"),
  e("PasteClipboard.txt", ";;cv", "%cv%"),
  e("WrapClipboard.txt", ";;cw", "【%cv%】"),
  e("MultiCursor.txt", ";;mc", "Name: %filltext&name=name%\nEmail: %filltext&name=email%\nPhone: %filltext&name=phone%"),
];

const keyboard: BuildInEntry[] = [
  e("KeyBoard.txt", "k.tab", "%clavier&key=Tab% %clavier&key=Tab% %clavier&key=Tab%"),
  e("CustomKeyboard.txt", "k.demo", "What a great day!!%clavier&key=Backspace% %clavier&key=Enter%"),
];

export const englishEntries: Record<CategoryKey, BuildInEntry[]> = {
  ai,
  email,
  rich,
  code,
  dev: dev("en"),
  date: dateEntries("en", e("LongDate.txt", "d.long", "%date&format=dddd, MMMM D, YYYY&lang=en%")),
  symbol,
  fn,
  keyboard,
  script,
  syntax,
};

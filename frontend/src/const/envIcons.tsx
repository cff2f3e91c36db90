// The built-in environments of a snippet file, in the order the editor
// offers them, with their labels and icons. The snippet list and the
// editor's file switcher show these icons; other environments show none.

import type { ReactNode } from "react";
import { IconCode, IconFile, IconTerminal, IconText } from "@douyinfe/semi-icons";

export interface EnvChoice {
  value: string;
  label: string;
  icon: ReactNode;
}

/** An apple, for AppleScript (the icon set has none). */
function IconApple() {
  return (
    <span className="semi-icon" role="img" aria-label="apple">
      <svg width="1em" height="1em" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
        <path d="M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9s-1.8-.9-3-.8c-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.3.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 2.1-1.1 2.8-2.3.9-1.3 1.3-2.6 1.3-2.6s-2.5-1-2.5-3.8zM14.2 5.8c.6-.8 1.1-1.8 1-2.8-.9 0-2 .6-2.7 1.4-.6.7-1.1 1.7-1 2.7 1 .1 2-.5 2.7-1.3z" />
      </svg>
    </span>
  );
}

export const ENV_CHOICES: EnvChoice[] = [
  { value: "plain", label: "Plain Text", icon: <IconFile /> },
  { value: "rich", label: "Rich Text", icon: <IconText /> },
  { value: "shell", label: "Shell Script", icon: <IconTerminal /> },
  { value: "applescript", label: "AppleScript", icon: <IconApple /> },
  { value: "js", label: "JavaScript", icon: <IconCode /> },
  { value: "python", label: "Python", icon: <IconCode /> },
];

/** Environment value to its icon. */
export const ENV_ICONS: Record<string, ReactNode> = Object.fromEntries(ENV_CHOICES.map((c) => [c.value, c.icon]));

// Preset runtimes' colours, from the UI library's palette.
const RUNTIME_COLORS: Readonly<Record<string, string>> = {
  ruby: "red",
  php: "indigo",
  perl: "blue",
  lua: "light-blue",
  go: "cyan",
  r: "blue-7",
  rust: "orange",
  swift: "amber",
};

/** A custom runtime's icon: code brackets coloured for a preset id, a terminal for any other. */
export function runtimeIcon(id: string): ReactNode {
  const colour = RUNTIME_COLORS[id];
  if (!colour) return <IconTerminal />;
  const [name, shade = "5"] = colour.split(/-(?=\d$)/);
  return <IconCode style={{ color: `rgba(var(--semi-${name}-${shade}), 1)` }} />;
}

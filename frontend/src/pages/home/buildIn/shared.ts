// Template entries that read the same in every language: code, developer
// commands, symbols, scripts and syntax examples. No content holds a percent
// sign outside its markers, since the expansion reads "%" as a marker's start.

import type { BuildInEntry } from ".";

const e = (filename: string, abbr: string, content: string, env?: string): BuildInEntry =>
  env ? { filename, abbr, content, env } : { filename, abbr, content };

export const code: BuildInEntry[] = [
  e("ArrowFunction.ts", "c.fn", "const %filltext&name=name&default=handler% = (%filltext&name=params%) => {\n  %c%\n};", "plain"),
  e(
    "AsyncFunction.ts",
    "c.afn",
    "async function %filltext&name=name&default=load%(%filltext&name=params%) {\n  try {\n    %c%\n  } catch (error) {\n    console.error(error);\n  }\n}",
    "plain",
  ),
  e(
    "ReactComponent.tsx",
    "c.rfc",
    "export function %filltext&name=component&default=Card%() {\n  return <div>%c%</div>;\n}",
    "plain",
  ),
  e(
    "useState.ts",
    "c.us",
    "const [%filltext&name=state&default=value%, %filltext&name=setter&default=setValue%] = useState(%filltext&name=initial&default=null%);",
    "plain",
  ),
  e("useEffect.ts", "c.ue", "useEffect(() => {\n  %c%\n}, [%filltext&name=deps%]);", "plain"),
  e("ConsoleLog.ts", "c.log", "console.log('%filltext&name=label&default=DEBUG%:', %cv%)", "plain"),
  e("PythonFunction.py", "c.pydef", "def %filltext&name=name&default=main%(%filltext&name=params%):\n    %c%", "plain"),
  e(
    "PythonClass.py",
    "c.pycls",
    "class %filltext&name=name&default=Item%:\n    def __init__(self):\n        %c%",
    "plain",
  ),
  e(
    "SQLSelect.sql",
    "c.sel",
    "SELECT %filltext&name=columns&default=*%\nFROM %filltext&name=table&default=users%\nWHERE %c%;",
    "plain",
  ),
  e(
    "SQLInsert.sql",
    "c.ins",
    "INSERT INTO %filltext&name=table&default=users% (%filltext&name=columns%)\nVALUES (%c%);",
    "plain",
  ),
];

/** Developer commands; `todo` and `fixme` carry the date in the set's locale. */
export function dev(lang: string): BuildInEntry[] {
  return [
    e(
      "GitCommit.txt",
      "g.cm",
      'git commit -m "%fillmenu&name=type&default=feat&opt=feat&opt=fix&opt=docs&opt=refactor&opt=test&opt=chore%: %filltext&name=message%"',
    ),
    e("GitPushNew.txt", "g.push", "git push -u origin %filltext&name=branch&default=main%"),
    e("GitStashSwitch.txt", "g.stash", "git stash && git switch %filltext&name=branch% && git stash pop"),
    e("GitRebase.txt", "g.rebase", "git fetch origin && git rebase origin/%filltext&name=branch&default=main%"),
    e("FindFiles.txt", "f.find", 'find %filltext&name=folder&default=.% -name "%filltext&name=pattern&default=*.log%"'),
    e("GrepContent.txt", "f.grep", 'grep -rn "%filltext&name=text%" %filltext&name=folder&default=.%'),
    e("CheckPort.txt", "f.port", "ss -ltnp | grep :%filltext&name=port&default=3000%"),
    e("KillProcess.txt", "f.kill", "kill $(lsof -t -i :%filltext&name=port&default=3000%)"),
    e("JSDoc.txt", "//.doc", "/**\n * %filltext&name=summary&default=What it does%\n * @param %c%\n * @returns\n */"),
    e(
      "TODO.txt",
      "//.todo",
      `// TODO: %filltext&name=task&default=task to complete% (@%filltext&name=author&default=author% %date&format=YYYY-MM-DD&lang=${lang}%)`,
    ),
    e(
      "FIXME.txt",
      "//.fix",
      `// FIXME: %filltext&name=problem&default=what is wrong% (%date&format=YYYY-MM-DD&lang=${lang}%)`,
    ),
    e("MarkdownTable.txt", "md.table", "| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n| %c% |  |  |"),
    e("MarkdownCode.txt", "md.code", "```%filltext&name=language&default=js%\n%cv%\n```"),
  ];
}

export const symbol: BuildInEntry[] = [
  ["RightArrow.txt", "->>", "→"],
  ["LeftArrow.txt", "<<-", "←"],
  ["UpArrow.txt", "^^|", "↑"],
  ["DownArrow.txt", "vv|", "↓"],
  ["BiArrow.txt", "<<>>", "↔"],
  ["FatArrow.txt", "=>>", "⇒"],
  ["Check.txt", "[v]", "✓"],
  ["Cross.txt", "[x]", "✗"],
  ["CheckBox.txt", "[]v", "☑"],
  ["EmptyBox.txt", "[]o", "☐"],
  ["ApproxEqual.txt", "~=;", "≈"],
  ["NotEqual.txt", "=/=", "≠"],
  ["LessEqual.txt", "<=;", "≤"],
  ["GreaterEqual.txt", ">=;", "≥"],
  ["PlusMinus.txt", "+-;", "±"],
  ["Multiply.txt", "xx;", "×"],
  ["Divide.txt", "//;", "÷"],
  ["Infinity.txt", "oo;", "∞"],
  ["Ellipsis.txt", "..;", "…"],
  ["EmDash.txt", "--;", "—"],
  ["Bullet.txt", ".;.", "•"],
  ["Celsius.txt", "oC;", "℃"],
  ["Fahrenheit.txt", "oF;", "℉"],
  ["Trademark.txt", "tm;", "™"],
  ["Registered.txt", "(r)", "®"],
  ["Copyright.txt", "(c)", "©"],
].map(([filename, abbr, content]) => e(filename, abbr, content));

export const script: BuildInEntry[] = [
  e(
    "JSGenerateTable.js",
    "x.tb",
    [
      "// A blank Markdown table of 3 columns and 3 rows.",
      "const columns = ['Column 1', 'Column 2', 'Column 3'];",
      "const row = (cells) => '| ' + cells.join(' | ') + ' |';",
      "const lines = [row(columns), row(columns.map(() => '---'))];",
      "for (let i = 0; i < 3; i++) lines.push(row(columns.map(() => '  ')));",
      "console.log(lines.join('\\n'));",
    ].join("\n"),
    "js",
  ),
  e(
    "JSCsvToTable.js",
    "x.csv",
    [
      "// The CSV text on the clipboard as a Markdown table.",
      "const text = (process.env.MIRABELQUILL_CLIPBOARD || 'name,city\\nAda,London').trim();",
      "const rows = text.split(/\\r?\\n/).map((line) => line.split(',').map((cell) => cell.trim()));",
      "const row = (cells) => '| ' + cells.join(' | ') + ' |';",
      "const lines = [row(rows[0]), row(rows[0].map(() => '---')), ...rows.slice(1).map(row)];",
      "console.log(lines.join('\\n'));",
    ].join("\n"),
    "js",
  ),
  e(
    "JSTextToTable.js",
    "x.t2t",
    [
      "// Lines of \"key: value\" on the clipboard as a two-column Markdown table.",
      "const text = (process.env.MIRABELQUILL_CLIPBOARD || 'Name: Ada\\nRole: Engineer').trim();",
      "const lines = ['| Key | Value |', '| --- | --- |'];",
      "for (const line of text.split(/\\r?\\n/)) {",
      "  const at = line.indexOf(':');",
      "  lines.push(at < 0 ? `| ${line.trim()} |  |` : `| ${line.slice(0, at).trim()} | ${line.slice(at + 1).trim()} |`);",
      "}",
      "console.log(lines.join('\\n'));",
    ].join("\n"),
    "js",
  ),
  e(
    "ShellGenUUID.sh",
    "x.uid",
    "# A new random UUID.\nif command -v uuidgen >/dev/null 2>&1; then\n  uuidgen\nelse\n  cat /proc/sys/kernel/random/uuid\nfi",
    "shell",
  ),
  e(
    "ShellTextStats.sh",
    "x.st",
    [
      "# Characters, words and lines of the clipboard text.",
      'text=${MIRABELQUILL_CLIPBOARD:-}',
      'chars=$(echo -n "$text" | wc -m)',
      'words=$(echo "$text" | wc -w)',
      'lines=$(echo "$text" | wc -l)',
      'echo "Characters: $chars, words: $words, lines: $lines"',
    ].join("\n"),
    "shell",
  ),
  e(
    "ShellWrapLines.sh",
    "x.wr",
    "# Each line of the clipboard text in double quotes.\necho \"${MIRABELQUILL_CLIPBOARD:-one\ntwo}\" | sed 's/.*/\"&\"/'",
    "shell",
  ),
  e(
    "PythonGenJSON.py",
    "x.jsn",
    [
      "# A sample JSON record with a fresh id and the current time.",
      "import datetime, json, uuid",
      "",
      "record = {",
      '    "id": str(uuid.uuid4()),',
      '    "created": datetime.datetime.now().isoformat(timespec="seconds"),',
      '    "tags": ["sample"],',
      "}",
      "print(json.dumps(record, indent=2))",
    ].join("\n"),
    "python",
  ),
  e(
    "PythonFormatJSON.py",
    "x.fmt",
    [
      "# The JSON text on the clipboard, indented.",
      "import json, os",
      "",
      'text = os.environ.get("MIRABELQUILL_CLIPBOARD", "")',
      "try:",
      "    print(json.dumps(json.loads(text), indent=2, ensure_ascii=False))",
      "except ValueError as error:",
      '    print(f"Not JSON: {error}")',
    ].join("\n"),
    "python",
  ),
  e(
    "PythonCaseConvert.py",
    "x.cs",
    [
      "# The clipboard text in snake_case, camelCase and PascalCase.",
      "import os, re",
      "",
      'words = re.findall(r"[A-Za-z0-9]+", os.environ.get("MIRABELQUILL_CLIPBOARD", "hello world"))',
      "words = [w.lower() for w in words]",
      'print("_".join(words))',
      'print(words[0] + "".join(w.title() for w in words[1:]) if words else "")',
      'print("".join(w.title() for w in words))',
    ].join("\n"),
    "python",
  ),
];

export const syntax: BuildInEntry[] = [
  e(
    "JavaScript Example.js",
    "syntax.js",
    "// Sum the even numbers of a list.\nconst numbers = [1, 2, 3, 4, 5, 6];\nconst sum = numbers.filter((n) => Number.isInteger(n / 2)).reduce((a, b) => a + b, 0);\nconsole.log(`Sum: ${sum}`);",
    "js",
  ),
  e(
    "TypeScript Example.ts",
    "syntax.ts",
    "interface User {\n  id: number;\n  name: string;\n}\n\nfunction greet(user: User): string {\n  return `Hello, ${user.name}!`;\n}\n\nconsole.log(greet({ id: 1, name: 'Ada' }));",
    "js",
  ),
  e(
    "React Component Example.tsx",
    "syntax.tsx",
    "import { useState } from 'react';\n\nexport function Counter() {\n  const [count, setCount] = useState(0);\n  return <button onClick={() => setCount(count + 1)}>Clicked {count} times</button>;\n}",
    "js",
  ),
  e(
    "Python Example.py",
    "syntax.py",
    "from dataclasses import dataclass\n\n\n@dataclass\nclass Point:\n    x: float\n    y: float\n\n    def length(self) -> float:\n        return (self.x ** 2 + self.y ** 2) ** 0.5\n\n\nprint(Point(3, 4).length())",
    "python",
  ),
  e(
    "Shell Example.sh",
    "syntax.sh",
    "#!/bin/sh\n# Count the files in each folder given.\nfor dir in \"$@\"; do\n  count=$(find \"$dir\" -type f | wc -l)\n  echo \"$dir: $count files\"\ndone",
    "shell",
  ),
  e(
    "Go Example.go",
    "syntax.go",
    'package main\n\nimport "fmt"\n\nfunc main() {\n\tfor i := 1; i <= 3; i++ {\n\t\tfmt.Println("line", i)\n\t}\n}',
    "plain",
  ),
  e(
    "Rust Example.rs",
    "syntax.rs",
    'fn main() {\n    let words = vec!["alpha", "beta", "gamma"];\n    for (i, word) in words.iter().enumerate() {\n        println!("{}: {}", i, word);\n    }\n}',
    "plain",
  ),
  e(
    "Java Example.java",
    "syntax.java",
    'public class Main {\n    public static void main(String[] args) {\n        String name = args.length > 0 ? args[0] : "world";\n        System.out.println("Hello, " + name + "!");\n    }\n}',
    "plain",
  ),
  e(
    "C++ Example.cpp",
    "syntax.cpp",
    '#include <iostream>\n#include <vector>\n\nint main() {\n    std::vector<int> values{3, 1, 2};\n    for (int v : values) std::cout << v << "\\n";\n    return 0;\n}',
    "plain",
  ),
  e(
    "SQL Example.sql",
    "syntax.sql",
    "SELECT department, COUNT(*) AS people\nFROM employees\nWHERE active = 1\nGROUP BY department\nORDER BY people DESC;",
    "plain",
  ),
  e(
    "HTML Example.html",
    "syntax.html",
    '<!DOCTYPE html>\n<html lang="en">\n  <head>\n    <meta charset="utf-8" />\n    <title>Example</title>\n  </head>\n  <body>\n    <h1>Hello</h1>\n  </body>\n</html>',
    "plain",
  ),
  e(
    "CSS Example.css",
    "syntax.css",
    ".card {\n  display: flex;\n  gap: 8px;\n  padding: 16px;\n  border-radius: 8px;\n  box-shadow: 0 1px 4px rgba(0, 0, 0, 0.15);\n}",
    "plain",
  ),
  e(
    "YAML Example.yaml",
    "syntax.yaml",
    "server:\n  host: 127.0.0.1\n  port: 8080\nfeatures:\n  - search\n  - sync",
    "plain",
  ),
  e(
    "JSON Example.json",
    "syntax.json",
    '{\n  "name": "example",\n  "version": "1.0.0",\n  "tags": ["sample", "json"],\n  "private": true\n}',
    "plain",
  ),
  e(
    "Markdown Example.md",
    "syntax.md",
    "# Title\n\nSome **bold** and *italic* text, and a [link](https://example.com).\n\n- one\n- two\n\n```js\nconsole.log('code');\n```",
    "plain",
  ),
];

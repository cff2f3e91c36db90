#include "expansion/script_headers.hpp"

#include <gtest/gtest.h>

namespace mq::expansion {
namespace {

records::CustomRuntime runtime(std::string id, std::optional<std::string> wrapper = std::nullopt) {
  records::CustomRuntime r;
  r.id = std::move(id);
  r.wrapper_template = std::move(wrapper);
  return r;
}

TEST(ScriptHeadersTest, Escaping) {
  EXPECT_EQ(escape_double_quoted("a\\b\"c\nd\re\tf'g$h"), "a\\\\b\\\"c\\nd\\re\\tf'g$h");
  EXPECT_EQ(escape_powershell("a`b\"c$d\ne\rf\tg\u201Ch\u201Di\u201Ej\u2019k\\"),
            "a``b`\"c`$d`ne`rf`tg`\u201Ch`\u201Di`\u201Ej\u2019k\\");
  EXPECT_EQ(escape_single_quoted("it's 'x'"), "it'\\''s '\\''x'\\''");
  EXPECT_EQ(escape_single_quoted("\\\"$`\n"), "\\\"$`\n");
}

TEST(ScriptHeadersTest, BuiltInHeadersLineByLine) {
  const PlaceholderContext context{"ab\"'", "s\n"};
  EXPECT_EQ(wrap_python("print(1)", context),
            "import base64\n"
            "MIRABELQUILL_CLIPBOARD_RAW = \"YWIiJw==\"\n"
            "MIRABELQUILL_CLIPBOARD = base64.b64decode(MIRABELQUILL_CLIPBOARD_RAW).decode('utf-8')\n"
            "CLIPBOARD = \"ab\\\"'\"\n"
            "SELECTION = \"s\\n\"\n"
            "print(1)\n");
  EXPECT_EQ(wrap_javascript("x", context),
            "const MIRABELQUILL_CLIPBOARD_RAW = \"YWIiJw==\";\n"
            "const MIRABELQUILL_CLIPBOARD = Buffer.from(MIRABELQUILL_CLIPBOARD_RAW, 'base64').toString('utf-8');\n"
            "const CLIPBOARD = \"ab\\\"'\";\n"
            "const SELECTION = \"s\\n\";\n"
            "x\n");
  EXPECT_EQ(wrap_powershell("x", context),
            "$MIRABELQUILL_CLIPBOARD_RAW = \"YWIiJw==\"\n"
            "$MIRABELQUILL_CLIPBOARD = [System.Text.Encoding]::UTF8.GetString("
            "[System.Convert]::FromBase64String($MIRABELQUILL_CLIPBOARD_RAW))\n"
            "$CLIPBOARD = \"ab`\"'\"\n"
            "$SELECTION = \"s`n\"\n"
            "x\n");
  EXPECT_EQ(wrap_shell("x", context),
            "#!/bin/sh\n"
            "MIRABELQUILL_CLIPBOARD_RAW='YWIiJw=='\n"
            "MIRABELQUILL_CLIPBOARD=$(echo \"$MIRABELQUILL_CLIPBOARD_RAW\" | base64 -d 2>/dev/null || "
            "echo \"$MIRABELQUILL_CLIPBOARD_RAW\" | base64 -D 2>/dev/null || echo 'ab\"'\\''')\n"
            "CLIPBOARD='ab\"'\\'''\n"
            "SELECTION='s\n'\n"
            "x\n");
  // absent texts are empty
  EXPECT_EQ(wrap_python("", {}),
            "import base64\nMIRABELQUILL_CLIPBOARD_RAW = \"\"\n"
            "MIRABELQUILL_CLIPBOARD = base64.b64decode(MIRABELQUILL_CLIPBOARD_RAW).decode('utf-8')\n"
            "CLIPBOARD = \"\"\nSELECTION = \"\"\n\n");
}

TEST(ScriptHeadersTest, CustomRuntimeHeadersByIdWithTheirInterpolationEscapes) {
  const PlaceholderContext context{"#{1+1} $x @y \"q\"", "\\"};
  EXPECT_EQ(wrap_custom_runtime("puts 1", context, runtime("ruby")),
            "MIRABELQUILL_CLIPBOARD_RAW = \"I3sxKzF9ICR4IEB5ICJxIg==\"\n"
            "require 'base64'\n"
            "MIRABELQUILL_CLIPBOARD = Base64.decode64(MIRABELQUILL_CLIPBOARD_RAW)\n"
            "CLIPBOARD = \"\\#{1+1} $x @y \\\"q\\\"\"\n"
            "SELECTION = \"\\\\\"\n"
            "puts 1\n");
  EXPECT_EQ(wrap_custom_runtime("echo 1;", context, runtime("php")),
            "<?php\n"
            "$MIRABELQUILL_CLIPBOARD_RAW = \"I3sxKzF9ICR4IEB5ICJxIg==\";\n"
            "$MIRABELQUILL_CLIPBOARD = base64_decode($MIRABELQUILL_CLIPBOARD_RAW);\n"
            "$CLIPBOARD = \"#{1+1} \\$x @y \\\"q\\\"\";\n"
            "$SELECTION = \"\\\\\";\n"
            "?>\n"
            "echo 1;\n");
  EXPECT_EQ(wrap_custom_runtime("print 1;", context, runtime("perl")),
            "use MIME::Base64;\n"
            "my $MIRABELQUILL_CLIPBOARD_RAW = \"I3sxKzF9ICR4IEB5ICJxIg==\";\n"
            "my $MIRABELQUILL_CLIPBOARD = decode_base64($MIRABELQUILL_CLIPBOARD_RAW);\n"
            "my $CLIPBOARD = \"#{1+1} \\$x \\@y \\\"q\\\"\";\n"
            "my $SELECTION = \"\\\\\";\n"
            "print 1;\n");
  EXPECT_EQ(wrap_custom_runtime("print(1)", context, runtime("lua")),
            "-- Note: Lua doesn't have built-in base64, using simple variable injection\n"
            "CLIPBOARD = \"#{1+1} $x @y \\\"q\\\"\"\n"
            "SELECTION = \"\\\\\"\n"
            "print(1)\n");
  // ids are compared exactly; any other id gets the code alone
  EXPECT_EQ(wrap_custom_runtime("code", context, runtime("Ruby")), "code");
  EXPECT_EQ(wrap_custom_runtime("code", context, runtime("go")), "code");
}

TEST(ScriptHeadersTest, TemplatesReplaceTheirMarkersInOrder) {
  const PlaceholderContext context{"c\"{selection}", "s{code}"};
  const struct {
    std::string wrapper;
    std::string want;
  } cases[] = {
      {"{code}", "CODE"},
      {"no code here", "no code here"},
      // a marker inside an inserted value is replaced by the later steps
      {"{clipboard}|{clipboard_base64}|{selection}|{code}", "c\\\"sCODE|YyJ7c2VsZWN0aW9ufQ==|sCODE|CODE"},
      {"{code}{code}", "CODECODE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_custom_runtime("CODE", context, runtime("ruby", c.wrapper)), c.want) << c.wrapper;
  }
}

}  // namespace
}  // namespace mq::expansion

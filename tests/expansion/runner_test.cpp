// The code runner against real interpreters (python3, node, sh, perl), and
// against a recording launcher where what matters is what would be started.
#include "expansion/runner.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fixed_clock.hpp"
#include "fakes/recording_launcher.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::expansion {
namespace {

using platform::ProcessOutput;
using platform::ProcessRequest;
using records::CustomRuntime;
using vellum::IoError;

// Friday 7 March 2025, 09:05:02 at UTC+08:00.
const fakes::FixedClock kClock(records::UtcTime{1741309502, 0}, std::chrono::minutes(480));

const std::string kClipboard =
    "He said \"hi\" & it's a back\\slash\\n, a tab\tand\r\nline two: \xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 "
    "$HOME @arr #{1+1} `id` %s '' \\";
const std::string kSelection = "sel 'x' \"y\" \\ \n end";

CustomRuntime perl_runtime(std::string mode) {
  CustomRuntime r;
  r.id = "perl";
  r.name = "Perl";
  r.executable = "perl";
  r.args = mode == "file" ? std::vector<std::string>{"{file}"} : std::vector<std::string>{"-e", "{code}"};
  r.file_extension = "pl";
  r.execute_mode = std::move(mode);
  return r;
}

CustomRuntime fake_runtime(std::string id, std::string executable, bool enabled = true) {
  CustomRuntime r;
  r.id = std::move(id);
  r.executable = std::move(executable);
  r.args = {"{code}"};
  r.enabled = enabled;
  return r;
}

// Lower-case hexadecimal in 8-4-4-4-12 groups, version 4, RFC 4122 variant.
bool is_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (text[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(text[i]) == std::string_view::npos) return false;
  }
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

class RunnerTest : public ::testing::Test {
 protected:
  CodeRunner real() const { return CodeRunner({.clock = &kClock, .temp_folder = temp.path()}); }
  CodeRunner recorded(fakes::RecordingLauncher& launcher) const {
    return CodeRunner({.launcher = &launcher, .clock = &kClock, .search_path = "/x:/y", .temp_folder = temp.path()});
  }
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) names.push_back(e.path().filename());
    return names;
  }
  static std::string text_of(const RunResult& r) { return r ? *r : "error: " + r.error().to_string(); }

  vellum::testing::TempDir temp;
};

TEST_F(RunnerTest, HeadersHandTheTextsToEveryLanguageUnchanged) {
  const PlaceholderContext context{kClipboard, kSelection};
  const std::string want = kClipboard + "|" + kSelection + "|" + kClipboard;
  const struct {
    std::string env;
    std::string code;
    std::vector<CustomRuntime> runtimes;
  } cases[] = {
      {"python", "import sys; sys.stdout.write(CLIPBOARD + '|' + SELECTION + '|' + MIRABELQUILL_CLIPBOARD)", {}},
      {"js", "process.stdout.write(CLIPBOARD + '|' + SELECTION + '|' + MIRABELQUILL_CLIPBOARD)", {}},
      {"sh", "printf '%s|%s|%s' \"$CLIPBOARD\" \"$SELECTION\" \"$MIRABELQUILL_CLIPBOARD\"", {}},
      {"perl", "print $CLIPBOARD . '|' . $SELECTION . '|' . $MIRABELQUILL_CLIPBOARD;", {perl_runtime("inline")}},
      {"perl", "print $CLIPBOARD . '|' . $SELECTION . '|' . $MIRABELQUILL_CLIPBOARD;", {perl_runtime("file")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(real().run_by_env(c.env, c.code, context, c.runtimes)), want) << c.env;
  }
  EXPECT_EQ(temp_files(), std::vector<std::string>{});

  // Without a clipboard every clipboard variable is an empty string.
  EXPECT_EQ(text_of(real().run_by_env(
                "python", "print(repr((MIRABELQUILL_CLIPBOARD_RAW, MIRABELQUILL_CLIPBOARD, CLIPBOARD, SELECTION)))",
                {}, {})),
            "('', '', '', '')");
  EXPECT_EQ(text_of(real().run_by_env("sh", "printf '[%s][%s]' \"$MIRABELQUILL_CLIPBOARD\" \"$CLIPBOARD\"", {}, {})),
            "[][]");
  // A lone apostrophe in the shell header.
  EXPECT_EQ(text_of(real().run_by_env("bash", "printf '%s' \"$CLIPBOARD\"", {"'", {}}, {})), "'");
}

TEST_F(RunnerTest, PlaceholdersAreExpandedBeforeTheScriptRuns) {
  EXPECT_EQ(text_of(real().run_by_env("Python", "print('{{date}} {{clipboard}}')", {"x", {}}, {})), "2025-03-07 x");
  // plain and rich text is the expanded content; nothing starts
  fakes::RecordingLauncher launcher;
  EXPECT_EQ(text_of(recorded(launcher).run_by_env("PLAIN", "{{weekday}} %c%", {}, {})), "Friday %c%");
  EXPECT_EQ(text_of(recorded(launcher).run_by_env("rich", "<b>{{selection}}</b>", {{}, "s"}, {})), "<b>s</b>");
  EXPECT_TRUE(launcher.requests().empty());
}

TEST_F(RunnerTest, OutputDecodingAndLineEndTrimming) {
  const struct {
    std::string script;  // for /bin/sh
    std::string want;
  } cases[] = {
      {"printf 'a\\r\\n\\r\\n'", "a\r\n"},
      {"printf 'a\\n\\n\\n'", "a"},
      {"printf 'a\\n\\r'", "a\n"},
      {"printf '\\r\\na'", "\r\na"},
      {"printf '  a  '", "  a  "},
      {"printf 'a \\n'", "a "},
      {"printf '\\n\\n'", ""},
      // invalid UTF-8 becomes U+FFFD
      {"printf '\\377a\\300\\n'", "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
      // standard error is dropped on success
      {"echo warn >&2; echo ok", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(real().exec_shell(c.script)), c.want) << c.script;
}

TEST_F(RunnerTest, FailuresAndTheirTexts) {
  const PlaceholderContext none;
  const struct {
    RunResult result;
    std::string want;
  } cases[] = {
      {real().run_by_env("py", "import sys; sys.exit(1)", none, {}), "Execution error: "},
      {real().run_by_env("py", "import sys; sys.stderr.write('bad\\n'); print('out'); sys.exit(2)", none, {}),
       "Execution error: bad\n"},
      {real().exec_shell("echo 'no good' >&2; exit 3"), "Execution error: no good\n"},
      {real().run_by_env("osascript", "x", none, {}),
       "Unsupported environment: AppleScript is only supported on macOS"},
      {real().run_by_env("AppleScript", "x", none, {}),
       "Unsupported environment: AppleScript is only supported on macOS"},
      {real().run_by_env("Cobol", "x", none, {}), "Unsupported environment: Cobol"},
      {real().run_by_env("perl", "x", none, {}), "Unsupported environment: perl"},
      // a custom runtime that fails with standard output only
      {real().run_custom_runtime(perl_runtime("inline"), "print 'only out'; exit 1"), "Execution error: only out"},
      {real().run_custom_runtime(perl_runtime("inline"), "print 'out'; print STDERR 'err'; exit 1"),
       "Execution error: err"},
      {real().run_custom_runtime(fake_runtime("x", "mq-no-such-program"), "x"),
       "IO error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.result), "error: " + c.want);

  const RunResult node = real().run_by_env("javascript", "throw new Error('boom')", none, {});
  ASSERT_FALSE(node.has_value());
  EXPECT_TRUE(node.error().to_string().starts_with("Execution error: node (node) error: ")) << node.error().to_string();
  EXPECT_NE(node.error().to_string().find("Error: boom"), std::string::npos);
}

TEST_F(RunnerTest, AMegabyteOnBothStreamsOfOneChild) {
  // Standard error is written first and in full: a reader waiting for the
  // end of standard output first would wait forever.
  const RunResult r = real().exec_python(
      "import sys\nsys.stderr.write('e' * (1 << 20))\nsys.stderr.flush()\nsys.stdout.write('o' * (1 << 20))\n"
      "sys.stdout.flush()\nsys.stderr.write('E')\nsys.exit(4)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Execution error: " + std::string(1 << 20, 'e') + "E");
  EXPECT_EQ(text_of(real().exec_python("import sys\nsys.stderr.write('e' * (1 << 20))\nprint('o' * (1 << 20))")),
            std::string(1 << 20, 'o'));
}

TEST_F(RunnerTest, EnvironmentNamesChooseTheInterpreter) {
  fakes::RecordingLauncher launcher;
  const CodeRunner runner = recorded(launcher);
  const struct {
    std::string env;
    std::string program;
    std::vector<std::string> leading_args;
  } cases[] = {
      {"py", "python", {"-c"}},
      {"PYTHON", "python", {"-c"}},
      {"Python", "python", {"-c"}},
      {"js", "node", {"-e"}},
      {"JavaScript", "node", {"-e"}},
      {"ps", "pwsh", {"-NoProfile", "-Command"}},
      {"PS1", "pwsh", {"-NoProfile", "-Command"}},
      {"powershell", "pwsh", {"-NoProfile", "-Command"}},
      {"sh", "/bin/sh", {"-c"}},
      {"BASH", "/bin/sh", {"-c"}},
      {"shell", "/bin/sh", {"-c"}},
  };
  // A runtime named like a built-in environment is never used.
  const std::vector<CustomRuntime> shadowed = {fake_runtime("python", "shadow"), fake_runtime("SH", "shadow")};
  for (const auto& c : cases) {
    ASSERT_TRUE(runner.run_by_env(c.env, "code", {}, shadowed).has_value());
    const ProcessRequest request = launcher.requests().back();
    EXPECT_EQ(request.program, c.program) << c.env;
    EXPECT_EQ(request.search_path, "/x:/y");
    ASSERT_EQ(request.args.size(), c.leading_args.size() + 1) << c.env;
    EXPECT_TRUE(std::equal(c.leading_args.begin(), c.leading_args.end(), request.args.begin())) << c.env;
    EXPECT_TRUE(request.args.back().ends_with("\ncode\n")) << c.env;  // after the header
  }
}

TEST_F(RunnerTest, CustomRuntimesMatchByIdExactlyAndWhenEnabled) {
  fakes::RecordingLauncher launcher;
  const CodeRunner runner = recorded(launcher);
  const std::vector<CustomRuntime> runtimes = {fake_runtime("ruby", "disabled-ruby", false),
                                               fake_runtime("ruby", "first-ruby"), fake_runtime("ruby", "second-ruby"),
                                               fake_runtime("lua", "lua", false)};
  ASSERT_TRUE(runner.run_by_env("ruby", "puts 1", {}, runtimes).has_value());
  EXPECT_EQ(launcher.requests().back().program, "first-ruby");

  EXPECT_EQ(text_of(runner.run_by_env("Ruby", "puts 1", {}, runtimes)), "error: Unsupported environment: Ruby");
  EXPECT_EQ(text_of(runner.run_by_env("lua", "x", {}, runtimes)), "error: Unsupported environment: lua");
  EXPECT_EQ(launcher.requests().size(), 1u);
}

TEST_F(RunnerTest, PythonFallsBackToPython3OnlyWhenItCannotStart) {
  const auto missing = [](std::string_view name) {
    return [name](const ProcessRequest& r) -> fakes::RecordingLauncher::Answer {
      if (r.program == name || name == "*") return base::unexpected(IoError::from_errno(r.program == "python" ? ENOENT : EACCES));
      return ProcessOutput{0, "ran " + r.program, ""};
    };
  };
  fakes::RecordingLauncher no_python(missing("python"));
  EXPECT_EQ(text_of(recorded(no_python).exec_python("x")), "ran python3");
  ASSERT_EQ(no_python.requests().size(), 2u);
  EXPECT_EQ(no_python.requests()[1].args, (std::vector<std::string>{"-c", "x"}));

  fakes::RecordingLauncher neither(missing("*"));
  EXPECT_EQ(text_of(recorded(neither).exec_python("x")), "error: IO error: Permission denied (os error 13)");

  fakes::RecordingLauncher failing([](const ProcessRequest&) -> fakes::RecordingLauncher::Answer {
    return ProcessOutput{1, "", "Traceback"};
  });
  EXPECT_EQ(text_of(recorded(failing).exec_python("x")), "error: Execution error: Traceback");
  EXPECT_EQ(failing.requests().size(), 1u);
}

TEST_F(RunnerTest, ScriptFilesArePrivateNamedByUuidAndAlwaysRemoved) {
  // The script reports its own path and permissions while it runs.
  CustomRuntime runtime = perl_runtime("file");
  const RunResult r =
      real().run_custom_runtime(runtime, "printf('%s %o', $0, (stat($0))[2] & 07777); print ' {code}';");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const std::string folder = temp.path().string() + "/";
  ASSERT_TRUE(r->starts_with(folder + "mirabelquill_")) << *r;
  EXPECT_TRUE(is_uuid_v4(r->substr(folder.size() + 13, 36))) << *r;
  EXPECT_EQ(r->substr(folder.size() + 13 + 36), ".pl 600 {code}");
  EXPECT_EQ(temp_files(), std::vector<std::string>{});

  // also when the program cannot start, or fails
  runtime.executable = "mq-no-such-program";
  EXPECT_EQ(text_of(real().run_custom_runtime(runtime, "x")),
            "error: IO error: No such file or directory (os error 2)");
  runtime.executable = "perl";
  EXPECT_EQ(text_of(real().run_custom_runtime(runtime, "die 'x'")).substr(0, 24), "error: Execution error: ");
  EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

TEST_F(RunnerTest, FileModeArgumentsAndExtensions) {
  std::vector<std::string> seen_files;
  fakes::RecordingLauncher launcher([&](const ProcessRequest& r) -> fakes::RecordingLauncher::Answer {
    std::ifstream in(r.args.back());
    seen_files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ProcessOutput{0, "", ""};
  });
  CustomRuntime runtime = fake_runtime("go", "go");
  runtime.execute_mode = "file";
  runtime.args = {"run", "{code}", "-o={file}.out", "{file}"};
  const struct {
    std::optional<std::string> extension;
    std::string suffix;
  } extensions[] = {{std::nullopt, ".txt"}, {"py", ".py"}, {".py", "..py"}, {"", "."}};
  for (const auto& e : extensions) {
    runtime.file_extension = e.extension;
    ASSERT_TRUE(recorded(launcher).run_custom_runtime(runtime, "package main").has_value());
    const auto args = launcher.requests().back().args;
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "run");
    EXPECT_EQ(args[1], "{code}");  // not replaced in file mode
    EXPECT_EQ(args[2], "-o=" + args[3] + ".out");
    EXPECT_TRUE(args[3].starts_with(temp.path().string() + "/mirabelquill_")) << args[3];
    EXPECT_TRUE(args[3].ends_with(e.suffix)) << args[3];
    EXPECT_EQ(args[3].size(), temp.path().string().size() + 1 + 13 + 36 + e.suffix.size());
  }
  EXPECT_EQ(seen_files, std::vector<std::string>(4, "package main"));
  EXPECT_EQ(temp_files(), std::vector<std::string>{});

  // Inline mode replaces "{code}" everywhere and leaves "{file}".
  runtime.execute_mode = "inline";
  runtime.args = {"-e", "{code}", "x{code}y{code}", "{file}"};
  fakes::RecordingLauncher inline_launcher;
  ASSERT_TRUE(recorded(inline_launcher).run_custom_runtime(runtime, "C").has_value());
  EXPECT_EQ(inline_launcher.requests().back().args, (std::vector<std::string>{"-e", "C", "xCyC", "{file}"}));
}

TEST_F(RunnerTest, ExecuteModesAreComparedExactlyAndBadOnesStartNothing) {
  fakes::RecordingLauncher launcher;
  CustomRuntime runtime = fake_runtime("go", "go");
  runtime.execute_mode = "File";
  EXPECT_EQ(text_of(recorded(launcher).run_custom_runtime(runtime, "x")),
            "error: Unsupported environment: Unknown execute mode: File");
  // A script file that cannot be written starts nothing either.
  runtime.execute_mode = "file";
  const CodeRunner nowhere({.launcher = &launcher, .clock = &kClock, .temp_folder = temp.path() / "missing"});
  EXPECT_EQ(text_of(nowhere.run_custom_runtime(runtime, "x")), "error: IO error: No such file or directory (os error 2)");
  EXPECT_TRUE(launcher.requests().empty());
}

TEST_F(RunnerTest, CheckExecutable) {
  std::ofstream(temp.path() / "tool") << "x";
  const struct {
    std::string program;
    std::string want;
  } cases[] = {
      {(temp.path() / "tool").string(), (temp.path() / "tool").string()},
      {temp.path().string(), temp.path().string()},
      {"mq-no-such-program", "error: Executable not found: mq-no-such-program"},
  };
  const CodeRunner runner({.clock = &kClock, .search_path = "/usr/bin:/bin"});
  for (const auto& c : cases) EXPECT_EQ(text_of(runner.check_executable(c.program)), c.want) << c.program;
  // a bare name is what "which" finds, without its line end
  const std::string sh = text_of(runner.check_executable("sh"));
  EXPECT_TRUE(sh.starts_with("/") && sh.ends_with("bin/sh")) << sh;
  // without "which" on the search path nothing is found by name
  const CodeRunner without_which({.clock = &kClock, .search_path = temp.path().string()});
  EXPECT_EQ(text_of(without_which.check_executable("sh")), "error: Executable not found: sh");
}

}  // namespace
}  // namespace mq::expansion

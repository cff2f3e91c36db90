// The code-runner commands as the front end calls them: real interpreters
// where the output matters, a recording launcher where only what would
// start does.
#include "commands/code_runner.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db/support.hpp"
#include "fakes/fixed_clock.hpp"
#include "fakes/recording_launcher.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using expansion::CodeRunner;
using platform::ProcessOutput;
using platform::ProcessRequest;
using records::CommandArgs;
using records::CustomRuntime;

// 1741309502 is 2025-03-07 01:05:02 UTC, and 480 minutes ahead of that it is 09:05:02 on the same
// day. The dates expected below come from this instant, so {{date}} gives 2025-03-07 and {{year}}
// gives 2025 whenever the tests run.
const fakes::FixedClock kClock(records::UtcTime{1741309502, 0}, std::chrono::minutes(480));

using testing::args;

// Folds success and failure into one string, so a single comparison checks both the outcome and
// its text. A successful result is JSON and keeps its quotes: the output 1 reads as "1", quotes
// included.
std::string text_of(const CommandResult& r) { return r ? *r : "error: " + r.error(); }

class CodeRunnerCommandsTest : public db::testing::DatabaseTest<db::testing::MemoryStore> {
 protected:
  // With no launcher in the options the runner starts real programs, so the tests that use it need
  // the interpreters they call to be installed.
  CodeRunner real() const { return CodeRunner({.clock = &kClock, .temp_folder = temp.path()}); }
  // The runner gets the launcher's address, so the launcher must outlive it. Several runners may
  // share one launcher and add to the same request list.
  CodeRunner recorded(fakes::RecordingLauncher& launcher) const {
    return CodeRunner({.launcher = &launcher, .clock = &kClock, .temp_folder = temp.path()});
  }
  // Replaces the runtimes in the stored config and leaves its other fields as loaded. A failed
  // ASSERT returns from this helper alone; the calling test goes on.
  void save_runtimes(std::vector<CustomRuntime> runtimes) {
    auto config = db->get_config();
    ASSERT_TRUE(config.has_value());
    config->custom_runtimes = std::move(runtimes);
    ASSERT_TRUE(db->save_config(*config).has_value());
  }
  // The helper that builds the record is given no environment, so env is filled in before the
  // record is stored.
  void save_file(std::string key, std::string env, std::string content) {
    records::File f = db::testing::file(key, "f", "abbr", std::move(content), records::kFileDeleted);
    f.env = std::move(env);
    store(f);
  }

  vellum::testing::TempDir temp;
};

// An inline runtime: the script takes the place of {code} and reaches perl as the argument after
// -e, without a script file.
CustomRuntime perl() {
  CustomRuntime r;
  r.id = "perl";
  r.name = "Perl";
  r.executable = "perl";
  r.args = {"-e", "{code}"};
  r.execute_mode = "inline";
  return r;
}

TEST_F(CodeRunnerCommandsTest, SingleLanguageCommandsRunTheTextWithoutAHeader) {
  const CodeRunner runner = real();
  EXPECT_EQ(text_of(run_python(runner, args(R"j({"content":"print(1)"})j"))), R"("1")");
  // The command does not use the "selection" passed here, so {{selection}} expands to nothing and
  // the two bars stand side by side.
  EXPECT_EQ(text_of(run_python(runner, args(R"j({"content":"print('{{clipboard}}|{{selection}}|{{date}}')",
                                               "clipboard":"c","selection":"s"})j"))),
            R"("c||2025-03-07")");
  // A null clipboard counts as absent, not as a wrong type. $0 shows which shell ran the text.
  EXPECT_EQ(text_of(run_shell(runner, args(R"({"content":"echo \"$0\" {{clipboard}}","clipboard":null})"))),
            R"("/bin/sh")");
  // The escape in the raw string is decoded by the JSON reader, and the answer carries the
  // character itself instead of an escape.
  EXPECT_EQ(text_of(run_javascript(runner, args(R"j({"content":"console.log('\u00e9')"})j"))), "\"\u00e9\"");

  // No header: the script variables are not defined ...
  const std::string uses_clipboard = R"j({"content":"print(CLIPBOARD)","clipboard":"x"})j";
  const std::string error = text_of(run_python(runner, args(uses_clipboard)));
  // Compares the fixed start and the error's name, because the rest of a Python traceback differs
  // between versions.
  EXPECT_TRUE(error.starts_with("error: Execution error: ")) << error;
  EXPECT_NE(error.find("NameError"), std::string::npos) << error;
  // ... while run_code puts one in front.
  EXPECT_EQ(text_of(run_code(runner, args(R"j({"env":"python","content":"print(CLIPBOARD)","clipboard":"x"})j"))),
            R"("x")");

  // The script exits with 3 and writes nothing to its error stream, so the message stops right
  // after the last "error: " and the exit code does not appear in it.
  const std::string node = text_of(run_javascript(runner, args(R"j({"content":"process.exit(3)"})j")));
  EXPECT_EQ(node, "error: Execution error: node (node) error: ");
}

TEST_F(CodeRunnerCommandsTest, PowerShellAndAppleScript) {
  fakes::RecordingLauncher launcher;
  const CodeRunner runner = recorded(launcher);
  // A recording launcher without an answer function reports success with empty output, hence the
  // empty JSON string. PowerShell need not be installed.
  EXPECT_EQ(text_of(run_powershell(runner, args(R"({"content":"Write-Output {{year}}"})"))), R"("")");
  ASSERT_EQ(launcher.requests().size(), 1u);
  EXPECT_EQ(launcher.requests()[0].program, "pwsh");
  // The placeholder is expanded before the start, and the whole script travels as the single
  // argument after -Command.
  EXPECT_EQ(launcher.requests()[0].args, (std::vector<std::string>{"-NoProfile", "-Command", "Write-Output 2025"}));

  // Takes no runner. The expected text is the answer on a system other than macOS.
  EXPECT_EQ(text_of(run_applescript(args(R"({"content":"display dialog 1"})"))),
            "error: Unsupported environment: AppleScript is only supported on macOS");
  EXPECT_EQ(launcher.requests().size(), 1u);
}

TEST_F(CodeRunnerCommandsTest, ArgumentErrorsComeFirst) {
  fakes::RecordingLauncher launcher;
  const CodeRunner runner = recorded(launcher);
  // The commands run while this array is built; the loop below just compares. The last case shows
  // that an optional argument is still checked for its type when it is present.
  const struct {
    CommandResult result;
    std::string want;
  } cases[] = {
      {run_python(runner, args("{}")),
       "invalid args `content` for command `run_python`: command run_python missing required key content"},
      {run_applescript(args("{}")),
       "invalid args `content` for command `run_applescript`: command run_applescript missing required key content"},
      {run_code(runner, args(R"({"env":"sh","content":"x","selection":1})")),
       "invalid args `selection` for command `run_code`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.result), "error: " + c.want);
  EXPECT_TRUE(launcher.requests().empty());
}

TEST_F(CodeRunnerCommandsTest, CheckExecutable) {
  const CodeRunner runner = real();
  const std::string folder = temp.path().string();
  // An existing path comes back unchanged, even though this one names a folder.
  EXPECT_EQ(text_of(check_executable(runner, args(R"({"path":")" + folder + R"("})"))), "\"" + folder + "\"");
  EXPECT_EQ(text_of(check_executable(runner, args(R"({"path":"mq-no-such-program"})"))),
            "error: Executable not found: mq-no-such-program");
}

TEST_F(CodeRunnerCommandsTest, PresetRuntimes) {
  const auto got = get_preset_runtimes(args("{}"));
  ASSERT_TRUE(got.has_value());
  auto presets = records::read_json<std::vector<CustomRuntime>>(*got);
  ASSERT_TRUE(presets.has_value());
  std::vector<std::string> ids;
  for (const auto& p : *presets) {
    ids.push_back(p.id);
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.wrapper_template, std::nullopt);
  }
  // Comparing vectors fixes the order of the presets as well as their ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"ruby", "php", "perl", "lua", "go", "r", "rust", "swift"}));
  // Searches the raw text, because reading it back into records would hide the spelling and order
  // of the keys and the null that is written out for the wrapper.
  EXPECT_NE(got->find(R"({"id":"go","name":"Go","executable":"go","args":["run","{file}"],"fileExtension":"go",)"
                      R"("executeMode":"file","wrapperTemplate":null,"enabled":false})"),
            std::string::npos)
      << *got;
  EXPECT_NE(got->find(R"({"id":"r","name":"R","executable":"Rscript","args":["-e","{code}"],"fileExtension":"R",)"),
            std::string::npos);
}

TEST_F(CodeRunnerCommandsTest, TestCustomRuntimeRunsTheSampleEvenWhenDisabled) {
  CustomRuntime runtime = perl();
  runtime.enabled = false;
  const std::string json = R"({"runtime":)" + records::write_json(runtime) + "}";
  EXPECT_EQ(text_of(test_custom_runtime(real(), args(json))), R"("Hello from Perl")");

  // File-mode presets get their sample in a script file of their extension.
  std::vector<std::pair<std::string, std::string>> seen;  // file name, contents
  // Reads the script while the "program" is running, because the file is gone once the command
  // returns. The path is taken from the last argument.
  fakes::RecordingLauncher launcher([&](const ProcessRequest& r) -> fakes::RecordingLauncher::Answer {
    std::ifstream in(r.args.back());
    seen.emplace_back(std::filesystem::path(r.args.back()).extension(),
                      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return ProcessOutput{0, "ok\n", ""};
  });
  auto presets = records::read_json<std::vector<CustomRuntime>>(*get_preset_runtimes(args("{}")));
  for (const auto& p : *presets) {
    // Inline presets carry the code in an argument and leave no file to read. Three presets
    // remain: go, rust and swift, in that order.
    if (p.execute_mode != "file") continue;
    const std::string preset_json = R"({"runtime":)" + records::write_json(p) + "}";
    EXPECT_EQ(text_of(test_custom_runtime(recorded(launcher), args(preset_json))), R"("ok")");
  }
  ASSERT_EQ(launcher.requests().size(), 3u);
  EXPECT_EQ(launcher.requests()[0].program, "go");
  EXPECT_EQ(launcher.requests()[0].args.front(), "run");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {".go", "package main\nimport \"fmt\"\nfunc main() { fmt.Println(\"Hello from Go\") }"},
                      {".rs", "fn main() { println!(\"Hello from Rust\"); }"},
                      {".swift", "echo 'Hello'"},
                  }));
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(CodeRunnerCommandsTest, RunCodeUsesBuiltInsOnlyAndTheOtherCommandsTheSavedRuntimes) {
  save_runtimes({perl()});
  // Two mechanisms meet here: {{clipboard}} is replaced in the text, while $CLIPBOARD and
  // $SELECTION are Perl variables set by a header. With "c" and "s" that prints c:c:s.
  const std::string call = R"({"env":"perl","content":"print \"{{clipboard}}:$CLIPBOARD:$SELECTION\";",)"
                           R"("clipboard":"c","selection":"s"})";
  // run_code is not given the database, so the saved perl runtime is unknown to it.
  EXPECT_EQ(text_of(run_code(real(), args(call))), "error: Unsupported environment: perl");
  EXPECT_EQ(text_of(run_code_with_runtimes(*db, real(), args(call))), R"("c:c:s")");

  // The first file needs the saved perl runtime, the second starts no interpreter and returns its
  // expanded text, and the third joins the header's variables in Python, giving "s" followed by
  // "c".
  save_file("file_id_1", "perl", "print \"{{selection}}/$SELECTION\";");
  save_file("file_id_2", "plain", "{{clipboard}} on {{date}}");
  save_file("file_id_3", "python", "print(SELECTION + CLIPBOARD)");
  const struct {
    std::string call;
    std::string want;
  } files[] = {
      {R"({"fileKey":"file_id_1","selection":"s"})", R"("s/s")"},
      {R"({"fileKey":"file_id_2","clipboard":"c"})", R"("c on 2025-03-07")"},
      {R"({"fileKey":"file_id_3","clipboard":"c","selection":"s"})", R"("sc")"},
      {R"({"fileKey":"file_id_9"})", "error: File not found: file_id_9"},
  };
  for (const auto& f : files) EXPECT_EQ(text_of(run_file(*db, real(), args(f.call))), f.want) << f.call;
}

class CodeRunnerCommandsStoreFailureTest : public db::testing::FaultyDatabaseTest {};

TEST_F(CodeRunnerCommandsStoreFailureTest, StoreFailuresAreTheDbErrorText) {
  fakes::RecordingLauncher launcher;
  const CodeRunner runner({.launcher = &launcher, .clock = &kClock});
  faults->fail_get = true;
  // sh needs no saved runtime, yet the store is read first, so the failed read ends the call
  // before anything starts.
  EXPECT_EQ(text_of(run_code_with_runtimes(*db, runner, args(R"({"env":"sh","content":"x"})"))),
            "error: " + db::testing::kInjectedText);
  EXPECT_EQ(text_of(run_file(*db, runner, args(R"({"fileKey":"file_id_1"})"))),
            "error: " + db::testing::kInjectedText);
  EXPECT_TRUE(launcher.requests().empty());
}

}  // namespace
}  // namespace mq::commands

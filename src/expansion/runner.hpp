// The code runner: turns a snippet file's content into its text by running
// it as a script in the language its environment names, and takes what the
// script writes to its standard output.
//
// run_by_env expands the placeholders first, then chooses by the environment
// name, lower-cased (full Unicode mapping):
//   py, python             header + exec_python
//   js, javascript         header + exec_node
//   ps, ps1, powershell    header + exec_powershell
//   sh, bash, shell        header + exec_shell
//   plain, rich            the expanded text itself; nothing runs
//   osascript, applescript UnsupportedEnv("AppleScript is only supported on macOS")
// Any other name is the `id` of a custom runtime, matched byte for byte (not
// lower-cased) against the enabled ones in list order; the first match runs
// with wrap_custom_runtime's header. Built-in names win over runtimes in any
// letter case. No match: UnsupportedEnv with the name as passed.
//
// Interpreters on this system:
//   exec_python      python -c SCRIPT, or python3 when python cannot start
//   exec_node        node -e SCRIPT
//   exec_powershell  pwsh -NoProfile -Command SCRIPT (PowerShell 7, where installed)
//   exec_shell       /bin/sh -c SCRIPT
// Each runs with the search path as PATH, an empty standard input and this
// process's environment and folder, and is waited for without a time limit.
//
// Results (texts from the outputs are decoded as UTF-8, each ill-formed
// sequence becoming U+FFFD):
//   exit code 0      standard output without its trailing line feeds and
//                    then its trailing carriage returns ("a\r\n\r\n" gives
//                    "a\r\n"); nothing else is trimmed; standard error is dropped
//   other exit       Execution with the standard error (node's prefixed with
//                    "node (node) error: "; a custom runtime's falls back to
//                    standard output when empty)
//   cannot start     Io with the operating system's error
//
// A custom runtime's `executeMode`, compared exactly: "inline" puts the
// script for every "{code}" in its arguments; "file" writes the script to a
// new file "mirabelquill_<uuid>.<fileExtension or txt>" in the temporary
// folder and puts its path for every "{file}"; anything else is
// UnsupportedEnv("Unknown execute mode: " + mode) and starts nothing. The
// script file holds the user's clipboard and selection texts, so it is
// created exclusively with mode 0600 (only its owner can read it) and
// removed on every path once the child has ended or failed to start.
//
// Thread-safety: a CodeRunner may be used from several threads at once; each
// run has its own child and script file. Runs block their caller until the
// child exits, so callers that must stay responsive (the command dispatcher)
// run them on a worker thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "expansion/clock.hpp"
#include "expansion/placeholders.hpp"
#include "platform/process.hpp"
#include "records/errors.hpp"
#include "records/settings.hpp"

namespace mq::expansion {

using RunResult = base::Result<std::string, records::CodeRunnerError>;

// What every AppleScript environment gives on this system.
records::CodeRunnerError applescript_unsupported();

// Where a runner's children and script files go; by default the real ones.
struct RunnerSetup {
  platform::ProcessLauncher* launcher = &platform::system_launcher();
  const LocalClock* clock = &system_local_clock();
  std::string search_path = {};            // empty: extended_path()
  std::filesystem::path temp_folder = {};  // empty: TMPDIR, else /tmp
};

class CodeRunner {
 public:
  explicit CodeRunner(RunnerSetup setup = {});

  RunResult run_by_env(std::string_view env, std::string_view content, const PlaceholderContext& context,
                       std::span<const records::CustomRuntime> runtimes) const;

  RunResult exec_python(std::string_view script) const;
  RunResult exec_node(std::string_view script) const;
  RunResult exec_powershell(std::string_view script) const;
  RunResult exec_shell(std::string_view script) const;
  // Runs whatever `enabled` says.
  RunResult run_custom_runtime(const records::CustomRuntime& runtime, std::string_view script) const;

  // `program` when a file or folder exists at that path (relative to the
  // current folder), else what `which` finds for it on the search path (its
  // output trimmed at both ends), else ExecutableNotFound(program).
  RunResult check_executable(std::string_view program) const;

  const LocalClock& clock() const { return *clock_; }

 private:
  base::Result<platform::ProcessOutput, vellum::IoError> start(std::string program,
                                                               std::vector<std::string> args) const;

  platform::ProcessLauncher* launcher_;
  const LocalClock* clock_;
  std::string search_path_;
  std::filesystem::path temp_folder_;
};

}  // namespace mq::expansion

// The code-runner commands: running scripts and snippet files for the front
// end, testing a custom runtime, listing the preset runtimes and looking for
// a program.
//
//   command                 mode   arguments                                   result
//   run_python              async  {content, clipboard?}                       text
//   run_javascript          async  {content, clipboard?}                       text
//   run_powershell          async  {content, clipboard?}                       text
//   run_shell               async  {content, clipboard?}                       text
//   run_applescript         sync   {content, clipboard?}                       always the error
//                                  "Unsupported environment: AppleScript is only supported on macOS"
//   check_executable        async  {path}                                      text
//   get_preset_runtimes     sync   {}                                          [CustomRuntime]
//   test_custom_runtime     async  {runtime: CustomRuntime}                    text
//   run_code                async  {env, content, clipboard?, selection?}      text
//   run_code_with_runtimes  async  db, {env, content, clipboard?, selection?}  text
//   run_file                async  db, {fileKey, clipboard?, selection?}       text
//
// Every command marked async starts a child process and waits for it with
// no time limit, so the dispatcher must run it on its worker pool: a script
// that never ends then holds one worker, never the event loop that serves
// the windows. A finished script's result is the same either way.
//
// run_python, run_javascript, run_powershell and run_shell expand the
// placeholders of `content` (with `clipboard`, no selection) and run the text
// as it is, without a header. run_code runs `content` in the environment
// `env` with the built-in environments only; run_code_with_runtimes adds the
// settings' custom runtimes, and run_file runs a stored file's content in its
// own environment with them (its `valid` flag is not consulted). An unknown
// key gives "File not found: " and the key. test_custom_runtime runs a short
// sample program for the runtime's id, without a header, whether the runtime
// is enabled or not. check_executable answers the path itself when a file or
// folder is there, else what `which` finds on the interpreters' search path,
// else "Executable not found: " and the path.
//
// Results are JSON strings; failures are the CodeRunnerError's display text,
// or the DbError's when the settings or the file cannot be read.
//
// Thread-safety: the commands may run concurrently with each other and with
// expansions; each run has its own child process.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "expansion/runner.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult run_python(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult run_javascript(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult run_powershell(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult run_shell(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult run_applescript(const records::CommandArgs& args);
CommandResult check_executable(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult get_preset_runtimes(const records::CommandArgs& args);
CommandResult test_custom_runtime(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult run_code(const expansion::CodeRunner& runner, const records::CommandArgs& args);
CommandResult run_code_with_runtimes(db::Database& db, const expansion::CodeRunner& runner,
                                     const records::CommandArgs& args);
CommandResult run_file(db::Database& db, const expansion::CodeRunner& runner, const records::CommandArgs& args);

}  // namespace mq::commands

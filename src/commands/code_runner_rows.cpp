// The code runner's rows. Commands that start a child process run on the
// runtime: a script without end then holds one worker, never the windows.
#include "commands/code_runner.hpp"
#include "commands/table.hpp"

namespace mq::commands {
namespace {

template <CommandResult (*F)(const expansion::CodeRunner&, const records::CommandArgs&)>
lib::Handler with_runner(const expansion::CodeRunner& runner) {
  return [&runner](const lib::CommandContext&, const records::CommandArgs& args) { return F(runner, args); };
}

}  // namespace

void register_code_runner_commands(lib::CommandTable& table, CommandServices& services) {
  using lib::Mode;
  using lib::StateParam;
  using namespace lib::args;
  const expansion::CodeRunner& runner = services.code_runner;
  const lib::ArgSpec content = text("content"), clipboard = optional(text("clipboard")),
                     selection = optional(text("selection"));

  table.add({"run_python", Mode::Async, {}, {content, clipboard}, with_runner<run_python>(runner)});
  table.add({"run_javascript", Mode::Async, {}, {content, clipboard}, with_runner<run_javascript>(runner)});
  table.add({"run_powershell", Mode::Async, {}, {content, clipboard}, with_runner<run_powershell>(runner)});
  table.add({"run_shell", Mode::Async, {}, {content, clipboard}, with_runner<run_shell>(runner)});
  table.add({"run_applescript", Mode::Sync, {}, {content, clipboard},
             lib::Handler([](const lib::CommandContext&, const records::CommandArgs& args) {
               return run_applescript(args);
             })});
  table.add({"check_executable", Mode::Async, {}, {text("path")}, with_runner<check_executable>(runner)});
  table.add({"get_preset_runtimes", Mode::Sync, {}, {},
             lib::Handler([](const lib::CommandContext&, const records::CommandArgs& args) {
               return get_preset_runtimes(args);
             })});
  table.add({"test_custom_runtime", Mode::Async, {}, {record("runtime", "CustomRuntime")},
             with_runner<test_custom_runtime>(runner)});
  table.add({"run_code", Mode::Async, {}, {text("env"), content, clipboard, selection}, with_runner<run_code>(runner)});
  table.add({"run_code_with_runtimes", Mode::Async, {StateParam::Db}, {text("env"), content, clipboard, selection},
             with_db_and<run_code_with_runtimes>(runner)});
  table.add({"run_file", Mode::Async, {StateParam::Db}, {text("fileKey"), clipboard, selection},
             with_db_and<run_file>(runner)});
}

}  // namespace mq::commands

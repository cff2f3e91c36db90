#include "commands/code_runner.hpp"

#include <string>
#include <vector>

#include "expansion/placeholders.hpp"

namespace mq::commands {
namespace {

using expansion::CodeRunner;
using expansion::PlaceholderContext;
using expansion::RunResult;
using records::arg;
using records::CommandArgs;
using records::CustomRuntime;
using records::optional_arg;

CommandResult text_reply(const RunResult& result) {
  if (!result) return base::unexpected(result.error().to_string());
  return records::write_json(*result);
}

// A single-language command: the placeholders of `content`, then the text
// without a header.
CommandResult run_single(const CodeRunner& runner, const CommandArgs& args, std::string_view command,
                         RunResult (CodeRunner::*exec)(std::string_view) const) {
  MQ_TRY(auto content, arg<std::string>(args, command, "content"));
  MQ_TRY(auto clipboard, optional_arg<std::string>(args, command, "clipboard"));
  const PlaceholderContext context{std::move(clipboard), std::nullopt};
  return text_reply((runner.*exec)(expansion::expand_placeholders(content, context, runner.clock())));
}

base::Result<PlaceholderContext, std::string> context_arg(const CommandArgs& args, std::string_view command) {
  MQ_TRY(auto clipboard, optional_arg<std::string>(args, command, "clipboard"));
  MQ_TRY(auto selection, optional_arg<std::string>(args, command, "selection"));
  return PlaceholderContext{std::move(clipboard), std::move(selection)};
}

CustomRuntime preset(std::string id, std::string name, std::string executable, std::vector<std::string> args,
                     std::string extension, std::string mode) {
  CustomRuntime r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.executable = std::move(executable);
  r.args = std::move(args);
  r.file_extension = std::move(extension);
  r.execute_mode = std::move(mode);
  r.enabled = false;
  return r;
}

std::string_view sample_program(std::string_view id) {
  if (id == "ruby") return "puts 'Hello from Ruby'";
  if (id == "php") return "echo 'Hello from PHP';";
  if (id == "perl") return "print 'Hello from Perl';";
  if (id == "lua") return "print('Hello from Lua')";
  if (id == "go") return "package main\nimport \"fmt\"\nfunc main() { fmt.Println(\"Hello from Go\") }";
  if (id == "rust") return "fn main() { println!(\"Hello from Rust\"); }";
  if (id == "r") return "cat('Hello from R')";
  return "echo 'Hello'";
}

}  // namespace

CommandResult run_python(const CodeRunner& runner, const CommandArgs& args) {
  return run_single(runner, args, "run_python", &CodeRunner::exec_python);
}

CommandResult run_javascript(const CodeRunner& runner, const CommandArgs& args) {
  return run_single(runner, args, "run_javascript", &CodeRunner::exec_node);
}

CommandResult run_powershell(const CodeRunner& runner, const CommandArgs& args) {
  return run_single(runner, args, "run_powershell", &CodeRunner::exec_powershell);
}

CommandResult run_shell(const CodeRunner& runner, const CommandArgs& args) {
  return run_single(runner, args, "run_shell", &CodeRunner::exec_shell);
}

CommandResult run_applescript(const CommandArgs& args) {
  MQ_TRY(auto content [[maybe_unused]], arg<std::string>(args, "run_applescript", "content"));
  MQ_TRY(auto clipboard [[maybe_unused]], optional_arg<std::string>(args, "run_applescript", "clipboard"));
  return base::unexpected(expansion::applescript_unsupported().to_string());
}

CommandResult check_executable(const CodeRunner& runner, const CommandArgs& args) {
  MQ_TRY(auto path, arg<std::string>(args, "check_executable", "path"));
  return text_reply(runner.check_executable(path));
}

CommandResult get_preset_runtimes(const CommandArgs&) {
  const std::vector<CustomRuntime> presets = {
      preset("ruby", "Ruby", "ruby", {"-e", "{code}"}, "rb", "inline"),
      preset("php", "PHP", "php", {"-r", "{code}"}, "php", "inline"),
      preset("perl", "Perl", "perl", {"-e", "{code}"}, "pl", "inline"),
      preset("lua", "Lua", "lua", {"-e", "{code}"}, "lua", "inline"),
      preset("go", "Go", "go", {"run", "{file}"}, "go", "file"),
      preset("r", "R", "Rscript", {"-e", "{code}"}, "R", "inline"),
      preset("rust", "Rust (rust-script)", "rust-script", {"{file}"}, "rs", "file"),
      preset("swift", "Swift", "swift", {"{file}"}, "swift", "file"),
  };
  return records::write_json(presets);
}

CommandResult test_custom_runtime(const CodeRunner& runner, const CommandArgs& args) {
  MQ_TRY(auto runtime, CustomRuntime::from_command_arg(args));
  return text_reply(runner.run_custom_runtime(runtime, sample_program(runtime.id)));
}

CommandResult run_code(const CodeRunner& runner, const CommandArgs& args) {
  MQ_TRY(auto env, arg<std::string>(args, "run_code", "env"));
  MQ_TRY(auto content, arg<std::string>(args, "run_code", "content"));
  MQ_TRY(auto context, context_arg(args, "run_code"));
  return text_reply(runner.run_by_env(env, content, context, {}));
}

CommandResult run_code_with_runtimes(db::Database& db, const CodeRunner& runner, const CommandArgs& args) {
  MQ_TRY(auto env, arg<std::string>(args, "run_code_with_runtimes", "env"));
  MQ_TRY(auto content, arg<std::string>(args, "run_code_with_runtimes", "content"));
  MQ_TRY(auto context, context_arg(args, "run_code_with_runtimes"));
  auto config = db.get_config();
  if (!config) return base::unexpected(config.error().to_string());
  return text_reply(runner.run_by_env(env, content, context, config->custom_runtimes));
}

CommandResult run_file(db::Database& db, const CodeRunner& runner, const CommandArgs& args) {
  MQ_TRY(auto file_key, arg<std::string>(args, "run_file", "fileKey"));
  MQ_TRY(auto context, context_arg(args, "run_file"));
  auto file = db.get_file(file_key);
  if (!file) return base::unexpected(file.error().to_string());
  if (!*file) return base::unexpected("File not found: " + file_key);
  auto config = db.get_config();
  if (!config) return base::unexpected(config.error().to_string());
  return text_reply(runner.run_by_env((*file)->env, (*file)->content, context, config->custom_runtimes));
}

}  // namespace mq::commands

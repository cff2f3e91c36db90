#include "expansion/runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "expansion/script_headers.hpp"
#include "expansion/search_path.hpp"
#include "platform/uuid.hpp"
#include "text/unicode.hpp"

namespace mq::expansion {
namespace {

using records::CodeRunnerError;
using vellum::IoError;

// Without all trailing line feeds, then all trailing carriage returns.
std::string trim_line_ends(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::filesystem::path default_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

// A script file that only its owner can read, removed when this goes.
class ScriptFile {
 public:
  static base::Result<ScriptFile, IoError> create(std::filesystem::path path, std::string_view contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::unexpected(IoError::from_errno(errno));
    ScriptFile file(std::move(path));  // from here on, every path removes it
    int failure = 0;
    for (std::size_t done = 0; done < contents.size() && failure == 0;) {
      const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        failure = errno;
      }
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) return base::unexpected(IoError::from_errno(failure));
    return file;
  }

  ScriptFile(ScriptFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScriptFile& operator=(ScriptFile&&) = delete;
  ~ScriptFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScriptFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Each argument with every `marker` replaced by `value`.
std::vector<std::string> substitute(const std::vector<std::string>& args, std::string_view marker,
                                    std::string_view value) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(replace_all(a, marker, value));
  return out;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

enum class ErrorText { StandardError, StandardErrorElseOutput };

// The result of a finished run: the trimmed output on success, else the
// Execution error with `prefix` and the error output.
RunResult finish(base::Result<platform::ProcessOutput, IoError> output, std::string_view prefix, ErrorText text) {
  if (!output) return base::unexpected(CodeRunnerError(std::move(output).error()));
  if (output->success()) return trim_line_ends(text::utf8_lossy(output->out));
  const bool use_output = text == ErrorText::StandardErrorElseOutput && output->err.empty();
  return base::unexpected(
      CodeRunnerError::execution(std::string(prefix) + text::utf8_lossy(use_output ? output->out : output->err)));
}

std::string trim_blank(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

}  // namespace

records::CodeRunnerError applescript_unsupported() {
  return CodeRunnerError::unsupported_env("AppleScript is only supported on macOS");
}

CodeRunner::CodeRunner(RunnerSetup setup)
    : launcher_(setup.launcher),
      clock_(setup.clock),
      search_path_(setup.search_path.empty() ? extended_path() : std::move(setup.search_path)),
      temp_folder_(setup.temp_folder.empty() ? default_temp_folder() : std::move(setup.temp_folder)) {}

base::Result<platform::ProcessOutput, IoError> CodeRunner::start(std::string program,
                                                                 std::vector<std::string> args) const {
  return launcher_->run({std::move(program), std::move(args), search_path_});
}

RunResult CodeRunner::exec_python(std::string_view script) const {
  const std::vector<std::string> args = {"-c", std::string(script)};
  // Many systems install Python 3 only as "python3".
  auto output = start("python", args);
  if (!output) output = start("python3", args);
  return finish(std::move(output), "", ErrorText::StandardError);
}

RunResult CodeRunner::exec_node(std::string_view script) const {
  return finish(start("node", {"-e", std::string(script)}), "node (node) error: ", ErrorText::StandardError);
}

RunResult CodeRunner::exec_powershell(std::string_view script) const {
  return finish(start("pwsh", {"-NoProfile", "-Command", std::string(script)}), "", ErrorText::StandardError);
}

RunResult CodeRunner::exec_shell(std::string_view script) const {
  return finish(start("/bin/sh", {"-c", std::string(script)}), "", ErrorText::StandardError);
}

RunResult CodeRunner::run_custom_runtime(const records::CustomRuntime& runtime, std::string_view script) const {
  std::optional<ScriptFile> file;
  std::vector<std::string> args;
  if (runtime.execute_mode == "file") {
    const std::string name =
        "mirabelquill_" + platform::new_uuid_v4() + "." + runtime.file_extension.value_or("txt");
    auto created = ScriptFile::create(temp_folder_ / name, script);
    if (!created) return base::unexpected(CodeRunnerError(std::move(created).error()));
    file.emplace(std::move(created).value());
    args = substitute(runtime.args, "{file}", file->path().string());
  } else if (runtime.execute_mode == "inline") {
    args = substitute(runtime.args, "{code}", script);
  } else {
    return base::unexpected(CodeRunnerError::unsupported_env("Unknown execute mode: " + runtime.execute_mode));
  }
  return finish(start(runtime.executable, std::move(args)), "", ErrorText::StandardErrorElseOutput);
}

RunResult CodeRunner::run_by_env(std::string_view env, std::string_view content, const PlaceholderContext& context,
                                 std::span<const records::CustomRuntime> runtimes) const {
  const std::string code = expand_placeholders(content, context, *clock_);
  const std::string name = text::to_lower(env);
  if (is_one_of(name, {"py", "python"})) return exec_python(wrap_python(code, context));
  if (is_one_of(name, {"js", "javascript"})) return exec_node(wrap_javascript(code, context));
  if (is_one_of(name, {"ps", "ps1", "powershell"})) return exec_powershell(wrap_powershell(code, context));
  if (is_one_of(name, {"sh", "bash", "shell"})) return exec_shell(wrap_shell(code, context));
  if (is_one_of(name, {"plain", "rich"})) return code;
  if (is_one_of(name, {"osascript", "applescript"})) return base::unexpected(applescript_unsupported());
  for (const auto& runtime : runtimes) {
    if (runtime.enabled && runtime.id == env) {
      return run_custom_runtime(runtime, wrap_custom_runtime(code, context, runtime));
    }
  }
  return base::unexpected(CodeRunnerError::unsupported_env(std::string(env)));
}

RunResult CodeRunner::check_executable(std::string_view program) const {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(program), ec)) return std::string(program);
  auto output = start("which", {std::string(program)});
  if (!output || !output->success()) {
    return base::unexpected(CodeRunnerError::executable_not_found(std::string(program)));
  }
  return trim_blank(text::utf8_lossy(output->out));
}

}  // namespace mq::expansion

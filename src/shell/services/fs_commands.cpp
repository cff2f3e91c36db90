// plugin:fs|...: file access for pages, bounded by the scopes the permission
// check gave the call. Paths are absolute; contents travel as base64 text.
// Only regular files are read or written (a FIFO or a device would never
// end). The work runs on a worker thread. The other file commands the sets
// grant (read_dir, read_text_file, ...) come without any path in scope, so
// they could never succeed and are not offered.
#include <filesystem>

#include "records/json_writer.hpp"
#include "shell/services/call_args.hpp"
#include "shell/services/file_io.hpp"

namespace mq::shell {
namespace {

namespace fs = std::filesystem;

using FileResult = base::Result<std::string, std::string>;

// Registers a command that takes "path", checks it against the call's
// scopes and runs `work(path, call)` on a worker thread.
template <class Work>
ShellCommand file_command(ShellHost& host, Work work) {
  return [&host, work](ShellCall& call, Responder& responder) {
    const auto path = read_arg<std::string>(call, responder, "path");
    if (!path) return;
    const fs::path file(*path);
    if (!context::path_in_scope(file, call.allowance.scopes, host.folders())) {
      responder.reject("forbidden path: " + *path);
      return;
    }
    auto shared = std::make_shared<Responder>(std::move(responder));
    auto args = std::make_shared<records::CommandArgs>(std::move(call.args));
    host.run_blocking(
        [work, file, shared, args, command = call.command] { shared->answer(work(file, *args, command)); });
  };
}

}  // namespace

void add_fs_commands(ShellCommands& commands, ShellHost& host) {
  commands["plugin:fs|exists"] = file_command(host, [](const fs::path& file, auto&, auto&) -> FileResult {
    std::error_code ec;
    return fs::exists(file, ec) ? "true" : "false";
  });
  commands["plugin:fs|read_file"] = file_command(host, [](const fs::path& file, auto&, auto&) -> FileResult {
    auto content = read_regular_file(file);
    if (!content) return content;
    return json_string(base64_encode(*content));
  });
  commands["plugin:fs|mkdir"] = file_command(
      host, [](const fs::path& folder, const records::CommandArgs& args, const std::string& command) -> FileResult {
        auto recursive = records::optional_arg<bool>(args, command, "recursive");
        if (!recursive) return base::unexpected(std::move(recursive).error());
        std::error_code ec;
        if (recursive->value_or(false)) {
          fs::create_directories(folder, ec);
        } else {
          fs::create_directory(folder, ec);
        }
        if (ec) return base::unexpected(folder.string() + ": " + ec.message());
        return std::string("null");
      });
  commands["plugin:fs|write_file"] = file_command(
      host, [](const fs::path& file, const records::CommandArgs& args, const std::string& command) -> FileResult {
        auto data = records::arg<std::string>(args, command, "data");
        if (!data) return base::unexpected(std::move(data).error());
        if (auto written = write_regular_file(file, base64_decode(*data)); !written) {
          return base::unexpected(std::move(written).error());
        }
        return std::string("null");
      });
}

}  // namespace mq::shell

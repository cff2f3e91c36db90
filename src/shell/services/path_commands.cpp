// plugin:path|...: the shell's folders by name, and path arithmetic, so pages
// need not know where this system keeps things.
#include <filesystem>

#include "records/json_writer.hpp"
#include "shell/services/call_args.hpp"

namespace mq::shell {
namespace {

namespace fs = std::filesystem;

// A command over one "path" argument.
template <class Op>
ShellCommand path_command(Op op) {
  return [op](ShellCall& call, Responder& responder) {
    if (const auto path = read_arg<std::string>(call, responder, "path")) responder.resolve(op(fs::path(*path)));
  };
}

}  // namespace

void add_path_commands(ShellCommands& commands, ShellHost& host) {
  // "appData", "home", "temp", "desktop", "download": the folders the scopes name.
  commands["plugin:path|resolve_directory"] = [&host](ShellCall& call, Responder& responder) {
    const auto name = read_arg<std::string>(call, responder, "directory");
    if (!name) return;
    static const std::pair<std::string_view, std::string_view> kNames[] = {{"appData", "$APPDATA"},
                                                                           {"home", "$HOME"},
                                                                           {"temp", "$TEMP"},
                                                                           {"desktop", "$DESKTOP"},
                                                                           {"download", "$DOWNLOAD"}};
    for (const auto& [directory, variable] : kNames) {
      if (directory != *name) continue;
      const auto folder = host.folders().find(variable);
      if (folder == host.folders().end()) break;
      responder.resolve(json_string(folder->second.string()));
      return;
    }
    responder.reject("unknown directory " + *name);
  };
  commands["plugin:path|join"] = [](ShellCall& call, Responder& responder) {
    const auto parts = read_arg<std::vector<std::string>>(call, responder, "paths");
    if (!parts) return;
    fs::path joined;
    for (const auto& part : *parts) joined /= part;
    responder.resolve(json_string(joined.string()));
  };
  commands["plugin:path|normalize"] =
      path_command([](const fs::path& p) { return json_string(p.lexically_normal().string()); });
  commands["plugin:path|basename"] = path_command([](const fs::path& p) { return json_string(p.filename().string()); });
  commands["plugin:path|dirname"] =
      path_command([](const fs::path& p) { return json_string(p.parent_path().string()); });
  commands["plugin:path|extname"] = path_command([](const fs::path& p) {
    const std::string ext = p.extension().string();
    return json_string(ext.empty() ? ext : ext.substr(1));
  });
  commands["plugin:path|is_absolute"] =
      path_command([](const fs::path& p) { return std::string(p.is_absolute() ? "true" : "false"); });
}

}  // namespace mq::shell

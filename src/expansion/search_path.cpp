#include "expansion/search_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "text/unicode.hpp"

namespace mq::expansion {
namespace {

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  const std::string_view text(value);
  return text::utf8_lossy(text) == text ? text : std::string_view();
}

}  // namespace

std::string build_extended_path(std::string_view path, std::string_view home) {
  const std::string user(home);
  std::vector<std::string> folders = {
      "/usr/local/bin",
      "/home/linuxbrew/.linuxbrew/bin",
      user + "/.local/bin",
      "/home/linuxbrew/.linuxbrew/opt/node/bin",
      user + "/.volta/bin",
      user + "/.rbenv/shims",
      user + "/.pyenv/shims",
      user + "/.cargo/bin",
      user + "/go/bin",
      "/usr/local/go/bin",
  };
  std::error_code ec;
  for (std::filesystem::directory_iterator it(user + "/.nvm/versions/node", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path bin = it->path() / "bin";
    std::error_code missing;
    if (std::filesystem::exists(bin, missing)) folders.push_back(bin.string());
  }
  if (!path.empty()) folders.emplace_back(path);

  std::string joined;
  for (const auto& folder : folders) {
    if (!joined.empty()) joined += ':';
    joined += folder;
  }
  return joined;
}

const std::string& extended_path() {
  static const std::string path = build_extended_path(variable("PATH"), variable("HOME"));
  return path;
}

}  // namespace mq::expansion

#include "platform/process_identity.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string_view>

#include "text/unicode.hpp"

namespace mq::platform {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

std::optional<std::string> read_link(const std::string& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);  // possibly cut short: read again with more room
  }
}

std::string file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<ProcessIdentity> identify_process(std::uint32_t process_id) {
  if (process_id == 0) return std::nullopt;
  const std::string folder = "/proc/" + std::to_string(process_id);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::nullopt;

  if (auto path = read_link(folder + "/exe")) {
    if (path->ends_with(kDeletedMark)) path->resize(path->size() - kDeletedMark.size());
    std::string valid = text::utf8_lossy(*path);
    return ProcessIdentity{file_name(valid), std::move(valid)};
  }
  std::ifstream comm(folder + "/comm");
  std::string name;
  std::getline(comm, name);
  return ProcessIdentity{text::utf8_lossy(name), {}};
}

}  // namespace mq::platform

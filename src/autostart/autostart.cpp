/*
 * Switches starting at sign-in on or off by creating or removing one desktop entry in the user's
 * autostart folder. The file itself is the only state: enabled() parses it afresh each time, so
 * changes made elsewhere are noticed. Switching on composes the text first, then writes a
 * temporary file, syncs it and renames it into place, so a failure before the rename leaves an
 * earlier entry as it was.
 */
#include "autostart/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "applications/desktop_entry.hpp"
#include "paths/paths.hpp"
#include "platform/posix/unique_fd.hpp"

namespace mq::autostart {
namespace fs = std::filesystem;

namespace {

// The XDG configuration home: $XDG_CONFIG_HOME when absolute, else the
// parent of the program's own configuration folder (~/.config).
fs::path config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  return paths::config_dir().parent_path();
}

fs::path running_program() {
  // An AppImage runs from a temporary mount that is gone after exit, so the entry has to name the
  // image file instead of the running executable.
  if (const char* image = std::getenv("APPIMAGE"); image && *image == '/') return fs::path(image);
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("/proc/self/exe") : self;
}

// An argument of an Exec line: quoted, with the characters the quoting
// reserves escaped, and '%' doubled (a lone one starts a field code).
std::string exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// A string value of a desktop entry: the reader unescapes backslashes.
std::string string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Doubling makes each backslash survive the reader's unescaping: "\$" is written as "\\$".
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string failure(const fs::path& file, std::string_view what, int error) {
  return fmt::format("Cannot {} the autostart entry {}: {}", what, file.string(), std::strerror(error));
}

}  // namespace

base::Result<std::string, std::string> entry_text(const fs::path& program) {
  const std::string path = program.string();
  // A line break would end the Exec line early, and the rest of the path would be read as further
  // lines of the entry.
  if (path.find_first_of("\n\r") != std::string::npos) {
    return base::unexpected(fmt::format("Cannot start {} at sign-in: its path holds a line break", path));
  }
  // The two escapes nest in this order because a reader undoes them in reverse. The path /opt/a$b
  // is first quoted as "/opt/a\$b" and then written as "/opt/a\\$b".
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=MirabelQuill\n"
      "Comment=Automatically start MirabelQuill when you log in\n"
      "Exec={}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "Hidden=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      string_value(exec_argument(path)), kAppId);
}

AutostartEntry::AutostartEntry(fs::path file, fs::path program)
    : file_(std::move(file)), program_(std::move(program)) {}

AutostartEntry AutostartEntry::for_this_process() {
  return AutostartEntry(config_home() / "autostart" / (std::string(kAppId) + ".desktop"), running_program());
}

bool AutostartEntry::enabled() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto entry = applications::parse_desktop_entry(text);
  // A file that exists is not enough: desktops may switch an entry off by setting Hidden or the
  // GNOME key while leaving it in place.
  return entry && entry->type == "Application" && entry->exec && !entry->hidden && !entry->autostart_disabled;
}

base::Result<void, std::string> AutostartEntry::set(bool on) const {
  if (!on) {
    // A file already gone is the wanted result, so switching off twice succeeds.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return base::unexpected(failure(file_, "remove", errno));
    return {};
  }
  auto text = entry_text(program_);
  if (!text) return base::unexpected(std::move(text).error());

  const fs::path folder = file_.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::unexpected(failure(file_, "write", ec.value()));
  // Placed in the target folder so that the rename stays within one file system. The random suffix
  // also means the name does not end in ".desktop".
  std::string temp = (folder / ("." + file_.filename().string() + ".XXXXXX")).string();
  // The X's are overwritten in place, so from here on `temp` holds the real name.
  platform::posix::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return base::unexpected(failure(file_, "write", errno));
  // The error is passed by value because unlink() may change errno before the message is made.
  const auto discard = [&](int error) {
    ::unlink(temp.c_str());
    return base::unexpected(failure(file_, "write", error));
  };
  if (!platform::posix::write_all(fd.get(),
                                  std::span(reinterpret_cast<const unsigned char*>(text->data()), text->size()))) {
    return discard(errno);
  }
  // mkostemp() creates the file for its owner alone; this sets the usual mode, whatever the umask.
  if (::fchmod(fd.get(), 0644) != 0) return discard(errno);
  // Synced before the rename, lest a crash leave the final name on a file whose contents never
  // reached the disk.
  if (::fsync(fd.get()) != 0) return discard(errno);
  if (::rename(temp.c_str(), file_.c_str()) != 0) return discard(errno);
  platform::posix::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. The entry is already in place, so a failure here is not
  // reported.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace mq::autostart

// Desktop entry files (".desktop", the freedesktop.org Desktop Entry format)
// as the application list reads them: the "[Desktop Entry]" group's
// unlocalised keys, the Exec line split into arguments, and its program found
// on PATH.
//
// Thread-safety: pure functions (resolve_program reads the file system).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::applications {

struct DesktopEntry {
  std::string type;  // "Application", "Link", "Directory"
  std::string name;
  std::optional<std::string> exec;
  std::optional<std::string> icon;
  bool hidden = false;      // Hidden=true: the entry counts as deleted
  bool no_display = false;  // NoDisplay=true: not shown in menus
  bool autostart_disabled = false;  // X-GNOME-Autostart-enabled=false: not started at sign-in
};

// The entry of a file's text; none when it has no "[Desktop Entry]" group.
// String values are unescaped (\s \n \t \r \\).
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

// An Exec value split into arguments: unquoted spaces separate them; inside
// double quotes a backslash escapes '"', '`', '$' and '\'. Field codes go
// (an argument that is only a field code goes whole), "%%" becomes "%".
// None when the quoting is broken or no argument is left.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

// The program an Exec's first argument names, with every symbolic link
// resolved: an absolute path as it is, a bare name through the folders of
// `search_path` (PATH's form: ':'-separated, empty and relative entries
// passed over). It must be an executable regular file. None otherwise.
std::optional<std::filesystem::path> resolve_program(const std::string& program, std::string_view search_path);

}  // namespace mq::applications

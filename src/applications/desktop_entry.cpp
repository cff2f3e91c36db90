/*
 * Turns the text of a desktop entry into a program that can be found on disk, in three independent
 * steps. parse_desktop_entry() picks the known keys and undoes the escapes of string values,
 * split_exec() then undoes the quoting of the Exec value, and resolve_program() looks up the first
 * argument. The order matters, since Exec carries two layers of escaping. Each step reports
 * unusable input as an empty optional rather than an error text.
 */
#include "applications/desktop_entry.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace mq::applications {
namespace {

// '\r' is dropped at the end only, which lets files with CRLF line ends parse like the others.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        // An unknown escape keeps both characters, so "\;" stays "\;".
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

bool is_field_code(char c) { return std::string_view("fFuUdDnNickvm").find(c) != std::string_view::npos; }

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  bool found = false;
  bool in_group = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header, such as "[Desktop Action new]", switches reading off again, so its Name
      // and Exec cannot replace the main ones.
      in_group = line == "[Desktop Entry]";
      found = found || in_group;
      continue;
    }
    if (!in_group) continue;
    // Only the first '=' separates, so "Exec=env A=b prog" keeps "env A=b prog" whole.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    // Trimming comes before unescaping, so a space written as "\s" at either end survives.
    const std::string value = unescape(trim(line.substr(eq + 1)));
    // Keys are compared whole, which passes over localised ones like "Name[de]". When a key is
    // repeated, the last value stands.
    if (key == "Type") entry.type = value;
    else if (key == "Name") entry.name = value;
    else if (key == "Exec") entry.exec = value;
    else if (key == "Icon") entry.icon = value;
    else if (key == "Hidden") entry.hidden = value == "true";
    else if (key == "NoDisplay") entry.no_display = value == "true";
    else if (key == "X-GNOME-Autostart-enabled") entry.autostart_disabled = value == "false";
  }
  if (!found) return std::nullopt;
  return entry;
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false;     // some character of `arg` has been read
  bool only_code = false;  // `arg` so far holds nothing but field codes
  const auto finish = [&] {
    // An argument of field codes alone vanishes: "prog %U" gives just "prog". A quoted "" clears
    // only_code and so is kept as an empty argument.
    if (in_arg && !(only_code && arg.empty())) args.push_back(arg);
    arg.clear();
    in_arg = false;
    only_code = false;
  };
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '"') {
      in_arg = true;
      only_code = false;
      for (++i;; ++i) {
        // The text ended before the closing quote, so the whole value is rejected.
        if (i == exec.size()) return std::nullopt;
        if (exec[i] == '"') break;
        if (exec[i] == '\\' && i + 1 < exec.size() &&
            std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
          // Skips the backslash so that only the escaped character is added; before any other
          // character the backslash itself is kept.
          ++i;
        }
        arg += exec[i];
      }
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') {
        arg += '%';
        only_code = false;
      } else if (is_field_code(code)) {
        // Stays true only if nothing but codes came before. In "--url=%u" the argument has already
        // begun with plain text, so "--url=" is kept.
        only_code = !in_arg || only_code;
      } else {
        arg += '%';
        arg += code;
        only_code = false;
      }
      in_arg = true;
    } else {
      arg += c;
      in_arg = true;
      only_code = false;
    }
  }
  finish();
  // Guarantees at least one argument, so callers may use front() unchecked.
  if (args.empty()) return std::nullopt;
  return args;
}

std::optional<std::filesystem::path> resolve_program(const std::string& program, std::string_view search_path) {
  namespace fs = std::filesystem;
  const auto usable = [](const fs::path& p) -> std::optional<fs::path> {
    std::error_code ec;
    // Both tests follow symbolic links, so a link to an executable passes and realpath() below
    // then yields its target.
    if (!fs::is_regular_file(p, ec) || ::access(p.c_str(), X_OK) != 0) return std::nullopt;
    char* real = ::realpath(p.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    fs::path resolved(real);
    std::free(real);
    return resolved;
  };
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    // A relative path with a slash would depend on the current folder, so it is refused.
    if (program.front() != '/') return std::nullopt;
    return usable(program);
  }
  while (!search_path.empty()) {
    const auto colon = search_path.find(':');
    const std::string_view dir = search_path.substr(0, colon);
    search_path.remove_prefix(colon == std::string_view::npos ? search_path.size() : colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    // A file of this name that is not executable does not end the search; later folders are still
    // tried.
    if (auto found = usable(fs::path(dir) / program)) return found;
  }
  return std::nullopt;
}

}  // namespace mq::applications

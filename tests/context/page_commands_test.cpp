// The program's commands each window's page may call, against what the front
// end's pages really call. The scan reads frontend/src: from each page's
// module (and from the start-up every window runs) it follows the relative
// imports, collects every command named in an `invoke(...)` call, and for the
// service modules only the commands of the functions a page imports. A page
// that starts calling a command its window lacks fails here, before it fails
// in the program.
#include "context/permissions.hpp"

#include <gtest/gtest.h>

// GCC 12 warns falsely of an uninitialised std::function inside <regex>'s
// automaton when it inlines it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace mq::context {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(MQ_SOURCE_DIR) / "frontend" / "src";

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command names in the first argument of every invoke call
// (`invoke<T>(copy ? "a" : "b", ...)` names both).
std::set<std::string> invoked(const std::string& text) {
  static const std::regex call(R"(invoke\s*(?:<[^()]*?>)?\s*\(([^,)]*))");
  static const std::regex literal(R"(["']([a-z_0-9]+)["'])");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
    const std::string argument = (*it)[1];
    for (std::sregex_iterator l(argument.begin(), argument.end(), literal); l != end; ++l) out.insert((*l)[1]);
  }
  return out;
}

// The module a relative import names, or none for a package.
std::optional<fs::path> resolve_import(const fs::path& from, const std::string& spec) {
  if (!spec.starts_with('.')) return std::nullopt;
  const fs::path base = (from.parent_path() / spec).lexically_normal();
  for (const auto& candidate : {base, fs::path(base.string() + ".ts"), fs::path(base.string() + ".tsx"),
                                base / "index.ts", base / "index.tsx"}) {
    if (fs::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// A service module's top-level declarations: name to text.
std::map<std::string, std::string> declarations(const std::string& text) {
  static const std::regex head(R"(^(?:export\s+)?(?:default\s+)?(?:async\s+)?(?:const|let|function|class)\s+([A-Za-z_$][\w$]*))");
  std::map<std::string, std::string> out;
  std::string current;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!line.empty() && line[0] != ' ' && std::regex_search(line, m, head)) current = m[1];
    if (!current.empty()) out[current] += line + "\n";
  }
  return out;
}

// The commands the named exports of a service module call, with the
// module's own functions they use.
std::set<std::string> service_commands(const fs::path& file, const std::set<std::string>& names) {
  const auto decls = declarations(read(file));
  std::set<std::string> out, seen;
  std::vector<std::string> todo(names.begin(), names.end());
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    const auto it = decls.find(name);
    if (it == decls.end() || !seen.insert(name).second) continue;
    out.merge(invoked(it->second));
    for (const auto& [other, _] : decls) {
      if (other != name && std::regex_search(it->second, std::regex("\\b" + other + "\\b"))) todo.push_back(other);
    }
  }
  return out;
}

// The commands reachable from `entry`; `follow_lazy` says whether a module's
// dynamic imports (the router's pages) count.
std::set<std::string> reachable_commands(const fs::path& entry, bool follow_lazy) {
  static const std::regex import_re(
      R"re((?:import|export)\s+(type\s+)?([^'";]*?)\s*from\s*["']([^"']+)["']|import\s*\(\s*["']([^"']+)["']\s*\))re");
  std::set<fs::path> visited;
  std::map<fs::path, std::set<std::string>> services;  // "*": every export
  std::set<std::string> out;
  std::vector<fs::path> todo{entry};
  while (!todo.empty()) {
    const fs::path file = todo.back();
    todo.pop_back();
    if (!visited.insert(file).second) continue;
    const std::string text = read(file);
    out.merge(invoked(text));
    for (std::sregex_iterator it(text.begin(), text.end(), import_re), end; it != end; ++it) {
      const auto& m = *it;
      if (m[1].matched) continue;  // types only
      const bool lazy = m[4].matched;
      if (lazy && !follow_lazy) continue;
      const auto target = resolve_import(file, lazy ? m[4].str() : m[3].str());
      if (!target || target->string().find(".test.") != std::string::npos) continue;
      if (target->parent_path().filename() != "services") {
        todo.push_back(*target);
        continue;
      }
      auto& names = services[*target];
      const std::string clause = lazy ? "*" : m[2].str();
      std::smatch braces;
      if (clause.find('*') != std::string::npos || !std::regex_search(clause, braces, std::regex(R"(\{([^}]*)\})"))) {
        names.insert("*");
        continue;
      }
      static const std::regex name_re(R"((type\s+)?([A-Za-z_$][\w$]*)(?:\s+as\s+[\w$]+)?)");
      const std::string list = braces[1];
      for (std::sregex_iterator n(list.begin(), list.end(), name_re); n != end; ++n) {
        if (!(*n)[1].matched) names.insert((*n)[2]);
      }
    }
  }
  for (const auto& [file, names] : services) {
    out.merge(names.contains("*") ? invoked(read(file)) : service_commands(file, names));
  }
  return out;
}

PermissionChecker checker() { return PermissionChecker(PermissionTable{}, page_command_lists()); }

TEST(PageCommands, EveryCommandAPageCallsIsAllowedInItsWindow) {
  const std::set<std::string> start_up = reachable_commands(kSources / "main.tsx", false);
  ASSERT_TRUE(start_up.contains("write_frontend_error")) << "the scan found no command in the start-up";
  const std::pair<const char*, const char*> pages[] = {
      {"main", "pages/home"},         {"settings", "pages/Settings"}, {"search", "pages/Search"},
      {"fillin", "pages/FillIn"},     {"clipboard", "pages/Clipboard"}, {"capture", "pages/Capture"},
      {"toast", "pages/Toast"},       {"toolbar", "pages/Toolbar"},   {"editor_2", "pages/Editor"},
      {"pin_7", "pages/Pin"},
  };
  const auto lists = checker();
  for (const auto& [window, page] : pages) {
    const auto entry = resolve_import(kSources / "x", std::string("./") + page);
    ASSERT_TRUE(entry) << page;
    std::set<std::string> commands = reachable_commands(*entry, true);
    commands.insert(start_up.begin(), start_up.end());
    for (const auto& command : commands) {
      if (command.starts_with("plugin:")) continue;  // the shell's own, under the permission sets
      EXPECT_TRUE(lists.check_page_command(command, window)) << window << " calls " << command;
    }
  }
}

TEST(PageCommands, CodeRunnersOnlyWhereCodeRuns) {
  const auto lists = checker();
  for (const char* window : {"main", "settings", "search", "fillin", "clipboard", "capture", "toast", "toolbar",
                             "editor_1", "pin_1"}) {
    EXPECT_FALSE(lists.check_page_command("run_shell", window)) << window;
    EXPECT_FALSE(lists.check_page_command("run_python", window)) << window;
    EXPECT_FALSE(lists.check_page_command("run_javascript", window)) << window;
    EXPECT_EQ(lists.check_page_command("run_file", window).has_value(), std::string_view(window) == "main") << window;
    EXPECT_EQ(lists.check_page_command("test_custom_runtime", window).has_value(),
              std::string_view(window) == "settings")
        << window;
  }
  // Secrets' setters, the sign-in and the store only from the settings.
  EXPECT_FALSE(lists.check_page_command("set_config", "main"));
  EXPECT_FALSE(lists.check_page_command("exchange_github_code", "clipboard"));
  EXPECT_FALSE(lists.check_page_command("delete_all_data", "capture"));
  EXPECT_EQ(lists.check_page_command("no_such_command", "main").error(),
            "no_such_command not allowed on window \"main\"");
  // A sign-in window's page is no page of ours.
  EXPECT_FALSE(lists.check_page_command("get_config", "oauth-github"));
}

}  // namespace
}  // namespace mq::context

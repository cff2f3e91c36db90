#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace mq::context {
namespace {

namespace fs = std::filesystem;

const PermissionChecker& checker() {
  static const PermissionChecker checker = [] {
    auto table = resolve(window_permission_sets(), plugin_manifests());
    if (!table) throw std::runtime_error(table.error());
    return PermissionChecker(std::move(table).value());
  }();
  return checker;
}

bool allowed(std::string_view command, std::string_view window) {
  return checker().check(command, Caller{window, std::nullopt}).has_value();
}

// The commands of one family a window may call: "window" -> {"center", ...}.
std::set<std::string> family(std::string_view window, std::string_view name) {
  std::set<std::string> out;
  const std::string prefix = "plugin:" + std::string(name) + "|";
  for (const auto& command : checker().allowed_commands(window)) {
    if (command.starts_with(prefix)) out.insert(command.substr(prefix.size()));
  }
  return out;
}

std::set<std::string> words(std::initializer_list<std::string_view> list) { return {list.begin(), list.end()}; }

TEST(PermissionSets, EachWindowGroupGetsItsCountOfCommands) {
  EXPECT_EQ(checker().allowed_commands("main").size(), 158u);
  EXPECT_EQ(checker().allowed_commands("editor_1").size(), 145u);
  EXPECT_EQ(checker().allowed_commands("pin_1").size(), 101u);
  EXPECT_EQ(checker().table().allowed.size(), 158u);
  EXPECT_TRUE(checker().table().denied.empty());

  // Every label of app-windows has the same rights.
  for (const char* label : {"capture", "clipboard", "fillin", "search", "settings", "toast", "toolbar"}) {
    EXPECT_EQ(checker().allowed_commands(label), checker().allowed_commands("main")) << label;
  }
  // The editor set is the app set less thirteen, and nothing of its own.
  const auto app = checker().allowed_commands("main");
  const auto editor = checker().allowed_commands("editor_1");
  std::vector<std::string> missing;
  std::set_difference(app.begin(), app.end(), editor.begin(), editor.end(), std::back_inserter(missing));
  EXPECT_EQ(missing, (std::vector<std::string>{"plugin:global-shortcut|is_registered",
                                               "plugin:global-shortcut|register", "plugin:global-shortcut|unregister",
                                               "plugin:http|fetch", "plugin:http|fetch_cancel",
                                               "plugin:http|fetch_read_body", "plugin:http|fetch_send",
                                               "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
                                               "plugin:shell|execute", "plugin:shell|open", "plugin:shell|spawn", "plugin:window|set_size"}));
  EXPECT_TRUE(std::includes(app.begin(), app.end(), editor.begin(), editor.end()));
}

TEST(PermissionSets, FamiliesPerWindowGroup) {
  const auto window_queries = words({"available_monitors",
                                     "current_monitor",
                                     "cursor_position",
                                     "get_all_windows",
                                     "inner_position",
                                     "inner_size",
                                     "internal_toggle_maximize",
                                     "is_always_on_top",
                                     "is_closable",
                                     "is_decorated",
                                     "is_enabled",
                                     "is_focused",
                                     "is_fullscreen",
                                     "is_maximizable",
                                     "is_maximized",
                                     "is_minimizable",
                                     "is_minimized",
                                     "is_resizable",
                                     "is_visible",
                                     "monitor_from_point",
                                     "outer_position",
                                     "outer_size",
                                     "primary_monitor",
                                     "scale_factor",
                                     "theme",
                                     "title"});
  auto app_window = window_queries;
  app_window.merge(words({"center", "close", "hide", "set_always_on_top", "set_focus", "set_position", "set_theme",
                          "set_title", "show", "start_dragging"}));
  // The app windows may also set their size: the capture window becomes the
  // recording panel of a GIF.
  auto main_window = app_window;
  main_window.insert("set_size");
  auto pin_window = window_queries;
  pin_window.merge(words({"close", "set_always_on_top", "set_size", "set_theme", "start_dragging"}));
  const auto fs_read = words({"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                              "read_text_file_lines_next"});
  auto fs_all = fs_read;
  fs_all.merge(words({"open", "write", "write_file"}));

  struct Row {
    const char* window;
    const char* family;
    std::set<std::string> commands;
  };
  const Row rows[] = {
      {"main", "app",
       words(
           {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"})},
      {"main", "event", words({"emit", "emit_to", "listen", "unlisten"})},
      {"main", "fs", fs_all},
      {"main", "global-shortcut", words({"is_registered", "register", "unregister"})},
      {"main", "http", words({"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"})},
      {"main", "image", words({"from_bytes", "from_path", "new", "rgba", "size"})},
      {"main", "log", words({"log"})},
      {"main", "opener", words({"open_url", "reveal_item_in_dir"})},
      {"main", "path",
       words({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"})},
      {"main", "resources", words({"close"})},
      {"main", "shell", words({"execute", "open", "spawn"})},
      {"main", "webview", words({"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"})},
      {"main", "window", main_window},
      {"main", "updater", {}},
      {"editor_7", "fs", fs_all},
      {"editor_7", "window", app_window},
      {"editor_7", "opener", {}},
      {"pin_7", "fs", fs_read},
      {"pin_7", "window", pin_window},
      {"pin_7", "clipboard-x", {}},
      {"pin_7", "notification", {}},
      {"pin_7", "event", words({"emit", "emit_to", "listen", "unlisten"})},
  };
  for (const auto& row : rows)
    EXPECT_EQ(family(row.window, row.family), row.commands) << row.window << " " << row.family;
  EXPECT_EQ(family("main", "clipboard-x").size(), 20u);
  EXPECT_EQ(family("main", "notification").size(), 16u);
  EXPECT_EQ(family("main", "menu").size(), 22u);
  EXPECT_EQ(family("main", "tray").size(), 11u);
  EXPECT_EQ(family("pin_7", "menu").size(), 22u);
}

TEST(PermissionSets, LabelsOutsideTheGroupsGetNothing) {
  struct Row {
    const char* window;
    bool set_size;
    bool any;
  };
  const Row rows[] = {
      {"pin_1", true, true},          {"pin_", true, true},      {"main", true, true},     {"toolbar", true, true},
      {"editor_", false, true},       {"editor_x", false, true}, {"editor", false, false}, {"Main", false, false},
      {"oauth-github", false, false}, {"", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(allowed("plugin:window|set_size", row.window), row.set_size) << row.window;
    EXPECT_EQ(!checker().allowed_commands(row.window).empty(), row.any) << row.window;
  }
  EXPECT_EQ(checker().check("plugin:window|set_size", Caller{"editor_1", std::nullopt}).error(),
            "plugin:window|set_size not allowed on window \"editor_1\"");
  // Unknown commands and updater commands are refused alike.
  EXPECT_FALSE(allowed("plugin:window|set_nothing", "main"));
  for (const char* command : {"plugin:updater|check", "plugin:updater|download_and_install"}) {
    for (const char* window : {"main", "editor_1", "pin_1"}) EXPECT_FALSE(allowed(command, window));
  }
  for (const char* command : {"plugin:shell|execute", "plugin:http|fetch", "plugin:global-shortcut|register"}) {
    EXPECT_TRUE(allowed(command, "settings"));
    EXPECT_FALSE(allowed(command, "editor_1"));
    EXPECT_FALSE(allowed(command, "pin_1"));
  }
}

TEST(PermissionSets, ScopesAreNumberedInResolutionOrder) {
  const auto paths = [](std::uint64_t n) {
    std::vector<std::string> out;
    for (const auto& v : checker().table().command_scopes.at(n).allow) out.push_back(v.at("path"));
    return out;
  };
  ASSERT_EQ(checker().table().command_scopes.size(), 7u);
  EXPECT_EQ(paths(1), (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**"}));
  EXPECT_EQ(paths(2), (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**"}));
  EXPECT_EQ(paths(3), (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**", "$HOME/**"}));
  EXPECT_EQ(paths(4), (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**", "$DESKTOP/**", "$DOWNLOAD/**"}));
  EXPECT_EQ(paths(5), (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**", "$TEMP/**", "**"}));
  EXPECT_EQ(paths(6),
            (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**", "$TEMP/**", "$DESKTOP/**", "$DOWNLOAD/**"}));
  EXPECT_EQ(paths(7), (std::vector<std::string>{"$APPDATA/**", "$APPSUPPORT/**", "$TEMP/**", "**"}));

  const auto& globals = checker().table().global_scopes;
  ASSERT_EQ(globals.size(), 2u);
  EXPECT_TRUE(globals.at("fs").allow.empty());
  EXPECT_TRUE(globals.at("fs").deny.empty());
  std::vector<std::string> urls;
  for (const auto& v : globals.at("opener").allow) urls.push_back(v.at("url"));
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

  // write_file, open and write share scope 4 in app windows, 6 in editors.
  for (const char* command : {"plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write"}) {
    std::set<std::uint64_t> numbers;
    for (const auto& e : checker().table().allowed.at(command)) {
      if (e.scope) numbers.insert(*e.scope);
    }
    EXPECT_EQ(numbers, (std::set<std::uint64_t>{4, 6})) << command;
  }
}

TEST(PermissionSets, RepeatedGrantsGiveOneEntryPerGrantAndContext) {
  // Entries of one set, found by its window patterns.
  const auto entries = [](const char* command, const char* pattern) {
    std::size_t n = 0;
    for (const auto& e : checker().table().allowed.at(command)) {
      if (std::find(e.windows.begin(), e.windows.end(), pattern) != e.windows.end()) ++n;
    }
    return n;
  };
  EXPECT_EQ(entries("plugin:window|is_always_on_top", "main"), 12u);  // three grants, four contexts
  EXPECT_EQ(entries("plugin:window|title", "main"), 8u);
  EXPECT_EQ(entries("plugin:window|show", "main"), 4u);
  EXPECT_EQ(entries("plugin:event|emit", "main"), 8u);
  EXPECT_EQ(entries("plugin:fs|read_file", "main"), 8u);
  EXPECT_EQ(entries("plugin:opener|reveal_item_in_dir", "main"), 8u);
  EXPECT_EQ(entries("plugin:notification|notify", "main"), 8u);
  EXPECT_EQ(entries("plugin:notification|is_permission_granted", "editor_*"), 8u);
  EXPECT_EQ(entries("plugin:notification|notify", "editor_*"), 4u);
  EXPECT_EQ(entries("plugin:window|inner_size", "pin_*"), 12u);
  EXPECT_EQ(entries("plugin:fs|read_file", "pin_*"), 8u);
  // The scoped grant of exists comes before its unscoped one, read_file's after.
  const auto& exists = checker().table().allowed.at("plugin:fs|exists");
  EXPECT_EQ(exists.front().scope, std::optional<std::uint64_t>(1));
  const auto& read_file = checker().table().allowed.at("plugin:fs|read_file");
  EXPECT_EQ(read_file.front().scope, std::nullopt);
  EXPECT_EQ(read_file[4].scope, std::optional<std::uint64_t>(3));
  // Entries: local, then the asset protocol's three forms; no web views.
  EXPECT_EQ(read_file[0].remote, std::nullopt);
  EXPECT_EQ(read_file[1].remote, std::optional<std::string>("asset://*"));
  EXPECT_TRUE(read_file[2].webviews.empty());
}

TEST(PermissionSets, ScopesBoundFilesAndAddresses) {
  const fs::path root = fs::temp_directory_path() / ("mq-permissions-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const FolderVariables folders = {{"$APPDATA", root / "appdata"},
                                   {"$HOME", root / "home"},
                                   {"$TEMP", root / "tmp"},
                                   {"$DESKTOP", root / "home/Desktop"},
                                   {"$DOWNLOAD", root / "home/Downloads"}};
  const auto may = [&](const char* command, const char* window, const fs::path& path) {
    auto allowance = checker().check(command, Caller{window, std::nullopt});
    return allowance && path_in_scope(path, allowance->scopes, folders);
  };
  struct Row {
    const char* command;
    const char* window;
    fs::path path;
    bool expected;
  };
  const Row rows[] = {
      {"plugin:fs|read_file", "pin_1", "/etc/hostname", true},
      {"plugin:fs|write_file", "pin_1", root / "tmp/x.png", false},
      {"plugin:fs|write_file", "editor_1", root / "tmp/x.png", true},
      {"plugin:fs|write_file", "main", root / "tmp/x.png", false},
      {"plugin:fs|write_file", "main", root / "home/Desktop/x.png", true},
      {"plugin:fs|write_file", "main", root / "home/Downloads/x.png", true},
      {"plugin:fs|write_file", "main", root / "home/x.png", false},
      {"plugin:fs|read_file", "main", root / "home/notes.txt", true},
      {"plugin:fs|read_file", "main", "/etc/hostname", false},
      {"plugin:fs|exists", "main", root / "appdata/db", true},
      {"plugin:fs|exists", "main", root / "home/notes.txt", false},
      {"plugin:fs|mkdir", "main", root / "appdata/new", true},
      {"plugin:fs|mkdir", "main", root / "home/new", false},
      {"plugin:fs|read_dir", "main", root / "appdata", false},
      {"plugin:fs|read_dir", "pin_1", "/", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(may(row.command, row.window, row.path), row.expected)
        << row.command << " " << row.window << " " << row.path;

  const auto may_open = [&](const char* window, const char* url) {
    auto allowance = checker().check("plugin:opener|open_url", Caller{window, std::nullopt});
    if (!allowance) return false;
    return std::any_of(allowance->scopes.begin(), allowance->scopes.end(),
                       [&](const Scope* s) { return url_in_scope(url, *s); });
  };
  EXPECT_TRUE(may_open("settings", "mailto:someone@example.com"));
  EXPECT_TRUE(may_open("main", "https://example.com/a?b"));
  EXPECT_FALSE(may_open("main", "file:///etc/passwd"));
  EXPECT_FALSE(may_open("main", "javascript:alert(1)"));
  EXPECT_FALSE(may_open("editor_1", "mailto:someone@example.com"));
  fs::remove_all(root);
}

TEST(PermissionSets, PagesOfTheAssetProtocolHaveTheRightsOfTheFrontEndAndOthersNone) {
  for (const char* page : {"asset://localhost/x.html", "https://asset.localhost/a/b", "http://asset.localhost/c"}) {
    EXPECT_TRUE(checker().check("plugin:window|show", Caller{"main", page}).has_value()) << page;
    EXPECT_FALSE(checker().check("plugin:window|show", Caller{"pin_1", page}).has_value()) << page;
  }
  for (const char* page : {"https://example.com/", "http://asset.localhost.example.com/x", "mq://localhost/"}) {
    EXPECT_FALSE(checker().check("plugin:window|show", Caller{"main", page}).has_value()) << page;
  }
}

TEST(PermissionSets, ResolutionFailsOnUnknownPermissionsAndLoops) {
  auto manifests = plugin_manifests();
  EXPECT_EQ(resolve({{"x", {"main"}, {{"fs:allow-everything", std::nullopt}}}}, manifests).error(),
            "unknown permission fs:allow-everything");
  EXPECT_EQ(resolve({{"x", {"main"}, {{"nope:default", std::nullopt}}}}, manifests).error(),
            "no manifest for plugin nope");
  manifests["loop"].sets.push_back({"default", {"default"}});
  EXPECT_FALSE(resolve({{"x", {"main"}, {{"loop:default", std::nullopt}}}}, manifests).has_value());
}

}  // namespace
}  // namespace mq::context

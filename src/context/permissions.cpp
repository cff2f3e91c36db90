#include "context/permissions.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace mq::context {
namespace {

constexpr std::array<std::string_view, 9> kCoreFamilies = {"path",  "event",     "window", "webview", "app",
                                                           "image", "resources", "menu",   "tray"};

// "set_size" -> "allow-set-size".
std::string allow_name(std::string_view command) {
  std::string name = "allow-";
  for (const char c : command) name += c == '_' ? '-' : c;
  return name;
}

// A manifest with one allow- permission per command and a default set of the
// allow- permissions of `defaults` followed by `extra_defaults`.
Manifest commands_manifest(const std::vector<std::string>& commands, const std::vector<std::string>& defaults,
                           std::vector<std::string> extra_defaults = {}) {
  Manifest m;
  for (const auto& c : commands) m.permissions.push_back({allow_name(c), {c}, {}, std::nullopt});
  PermissionSetDef def{"default", {}};
  for (const auto& c : defaults) def.members.push_back(allow_name(c));
  for (auto& member : extra_defaults) def.members.push_back(std::move(member));
  m.sets.push_back(std::move(def));
  return m;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Scope path_scope(std::initializer_list<std::string_view> patterns) {
  Scope s;
  for (const auto p : patterns) s.allow.push_back(records::Value{{"path", std::string(p)}});
  return s;
}

Scope url_scope(std::initializer_list<std::string_view> patterns) {
  Scope s;
  for (const auto p : patterns) s.allow.push_back(records::Value{{"url", std::string(p)}});
  return s;
}

// The contexts every grant is given in: the embedded front end, then pages
// of the asset protocol under its own scheme and its HTTPS and HTTP forms.
const std::array<std::optional<std::string>, 4>& grant_contexts() {
  static const std::array<std::optional<std::string>, 4> contexts = {std::nullopt, std::string("asset://*"),
                                                                     std::string("https://asset.localhost/*"),
                                                                     std::string("http://asset.localhost/*")};
  return contexts;
}

// Splits "core:window:default" into the plugin key and the name after the
// last colon.
std::pair<std::string, std::string> split_identifier(std::string_view identifier) {
  const std::size_t colon = identifier.rfind(':');
  if (colon == std::string_view::npos) return {"", std::string(identifier)};
  return {std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1))};
}

std::string command_identifier(std::string_view plugin_key, std::string_view command) {
  std::string_view family = plugin_key;
  if (family.starts_with("core:")) family.remove_prefix(5);
  return "plugin:" + std::string(family) + "|" + std::string(command);
}

class Resolver {
 public:
  Resolver(const Manifests& manifests, PermissionTable& table) : manifests_(manifests), table_(table) {}

  base::Result<void, std::string> grant(const PermissionSet& set) {
    for (const auto& granted : set.permissions) {
      auto [key, name] = split_identifier(granted.identifier);
      MQ_TRY_VOID(expand(key, name, granted.scope, set.windows, 0));
    }
    return {};
  }

 private:
  base::Result<void, std::string> expand(const std::string& key, const std::string& name,
                                         const std::optional<Scope>& written_scope,
                                         const std::vector<std::string>& windows, int depth) {
    if (depth > 16) return base::unexpected("permission sets nest too deeply at " + key + ":" + name);
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) return base::unexpected("no manifest for plugin " + key);

    for (const auto& set : manifest->second.sets) {
      if (set.name != name) continue;
      for (const auto& member : set.members) {
        // A member with a plugin key of its own names that plugin's permission.
        auto [member_key, member_name] = split_identifier(member);
        if (member_key.empty()) member_key = key;
        MQ_TRY_VOID(expand(member_key, member_name, written_scope, windows, depth + 1));
      }
      return {};
    }
    for (const auto& permission : manifest->second.permissions) {
      if (permission.name != name) continue;
      apply(key, permission, written_scope, windows);
      return {};
    }
    return base::unexpected("unknown permission " + key + ":" + name);
  }

  void apply(const std::string& key, const PermissionDef& permission, const std::optional<Scope>& written_scope,
             const std::vector<std::string>& windows) {
    if (permission.allow.empty() && permission.deny.empty()) {
      Scope& global = table_.global_scopes[key];
      if (permission.scope) {
        global.allow.insert(global.allow.end(), permission.scope->allow.begin(), permission.scope->allow.end());
        global.deny.insert(global.deny.end(), permission.scope->deny.begin(), permission.scope->deny.end());
      }
      return;
    }
    std::optional<std::uint64_t> scope_number;
    if (written_scope || permission.scope) {
      scope_number = ++scope_counter_;
      table_.command_scopes[*scope_number] = written_scope ? *written_scope : *permission.scope;
    }
    const auto add = [&](std::map<std::string, std::vector<GrantEntry>>& target, const std::string& command) {
      auto& entries = target[command_identifier(key, command)];
      for (const auto& context : grant_contexts()) entries.push_back({scope_number, windows, {}, context});
    };
    for (const auto& command : permission.allow) add(table_.allowed, command);
    for (const auto& command : permission.deny) add(table_.denied, command);
  }

  const Manifests& manifests_;
  PermissionTable& table_;
  std::uint64_t scope_counter_ = 0;
};

bool entry_applies(const GrantEntry& entry, const Caller& caller) {
  const bool window_matches = std::any_of(entry.windows.begin(), entry.windows.end(),
                                          [&](const std::string& p) { return glob_match(p, caller.window); });
  if (!window_matches) return false;
  if (!entry.remote) return !caller.remote;
  return caller.remote && glob_match(*entry.remote, *caller.remote);
}

}  // namespace

Manifests plugin_manifests() {
  const std::vector<std::string> window_queries = {"get_all_windows",    "scale_factor",
                                                   "inner_position",     "outer_position",
                                                   "inner_size",         "outer_size",
                                                   "is_fullscreen",      "is_minimized",
                                                   "is_maximized",       "is_focused",
                                                   "is_decorated",       "is_resizable",
                                                   "is_maximizable",     "is_minimizable",
                                                   "is_closable",        "is_visible",
                                                   "is_enabled",         "title",
                                                   "current_monitor",    "primary_monitor",
                                                   "monitor_from_point", "available_monitors",
                                                   "cursor_position",    "theme",
                                                   "is_always_on_top",   "internal_toggle_maximize"};
  const std::vector<std::string> window_actions = {"center",    "close",        "hide",          "set_always_on_top",
                                                   "set_focus", "set_position", "set_size",      "set_theme",
                                                   "set_title", "show",         "start_dragging"};
  const std::vector<std::string> path = {"resolve_directory", "resolve", "normalize", "join",
                                         "dirname",           "extname", "basename",  "is_absolute"};
  const std::vector<std::string> event = {"listen", "unlisten", "emit", "emit_to"};
  const std::vector<std::string> webview = {"get_all_webviews", "webview_position", "webview_size",
                                            "internal_toggle_devtools"};
  const std::vector<std::string> app = {
      "version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"};
  const std::vector<std::string> image = {"new", "from_bytes", "from_path", "rgba", "size"};
  const std::vector<std::string> menu = {"new",
                                         "append",
                                         "prepend",
                                         "insert",
                                         "remove",
                                         "remove_at",
                                         "items",
                                         "get",
                                         "popup",
                                         "create_default",
                                         "set_as_app_menu",
                                         "set_as_window_menu",
                                         "text",
                                         "set_text",
                                         "is_enabled",
                                         "set_enabled",
                                         "set_accelerator",
                                         "set_as_windows_menu_for_nsapp",
                                         "set_as_help_menu_for_nsapp",
                                         "is_checked",
                                         "set_checked",
                                         "set_icon"};
  const std::vector<std::string> tray = {"new",
                                         "get_by_id",
                                         "remove_by_id",
                                         "set_icon",
                                         "set_menu",
                                         "set_tooltip",
                                         "set_title",
                                         "set_visible",
                                         "set_temp_dir_path",
                                         "set_icon_as_template",
                                         "set_show_menu_on_left_click"};
  const std::vector<std::string> clipboard = {"read_text",
                                              "write_text",
                                              "read_html",
                                              "write_html",
                                              "read_rtf",
                                              "write_rtf",
                                              "read_image",
                                              "write_image",
                                              "read_files",
                                              "write_files",
                                              "has_text",
                                              "has_html",
                                              "has_rtf",
                                              "has_image",
                                              "has_files",
                                              "has_own_mark",
                                              "clear",
                                              "start_listening",
                                              "stop_listening",
                                              "get_default_save_image_path"};
  const std::vector<std::string> notification = {"notify",
                                                 "request_permission",
                                                 "is_permission_granted",
                                                 "register_action_types",
                                                 "register_listener",
                                                 "cancel",
                                                 "get_pending",
                                                 "remove_active",
                                                 "get_active",
                                                 "check_permissions",
                                                 "show",
                                                 "batch",
                                                 "list_channels",
                                                 "delete_channel",
                                                 "create_channel",
                                                 "permission_state"};

  Manifests m;
  m["core:path"] = commands_manifest(path, path);
  m["core:event"] = commands_manifest(event, event);
  m["core:window"] = commands_manifest(concat(window_queries, window_actions), window_queries);
  m["core:webview"] = commands_manifest(webview, webview);
  m["core:app"] = commands_manifest(app, app);
  m["core:image"] = commands_manifest(image, image);
  m["core:resources"] = commands_manifest({"close"}, {"close"});
  m["core:menu"] = commands_manifest(menu, menu);
  m["core:tray"] = commands_manifest(tray, tray);
  {
    PermissionSetDef core_default{"default", {}};
    for (const auto family : kCoreFamilies) core_default.members.push_back("core:" + std::string(family) + ":default");
    m["core"].sets.push_back(std::move(core_default));
  }

  m["clipboard-x"] = commands_manifest(clipboard, clipboard);

  Manifest fs = commands_manifest({"exists", "mkdir", "read_file", "read_dir", "read_text_file", "read_text_file_lines",
                                   "read_text_file_lines_next"},
                                  {"mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                                   "read_text_file_lines_next", "exists"},
                                  {"deny-default"});
  fs.permissions.push_back({"allow-write-file", {"write_file", "open", "write"}, {}, std::nullopt});
  fs.permissions.push_back({"deny-webview-data-linux", {}, {}, std::nullopt});
  fs.permissions.push_back({"deny-webview-data-windows", {}, {}, std::nullopt});
  fs.sets.push_back({"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}});
  m["fs"] = std::move(fs);

  m["global-shortcut"] =
      commands_manifest({"is_registered", "register", "unregister", "register_all", "unregister_all"}, {});
  m["http"] = commands_manifest({"fetch", "fetch_cancel", "fetch_send", "fetch_read_body"},
                                {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body"});
  m["log"] = commands_manifest({"log"}, {"log"});
  m["notification"] = commands_manifest(notification, notification);

  Manifest opener = commands_manifest({"open_url", "open_path", "reveal_item_in_dir"},
                                      {"open_url", "reveal_item_in_dir"}, {"allow-default-urls"});
  opener.permissions.push_back(
      {"allow-default-urls", {}, {}, url_scope({"mailto:*", "tel:*", "http://*", "https://*"})});
  m["opener"] = std::move(opener);

  m["shell"] = commands_manifest({"execute", "open", "spawn", "kill", "stdin_write"}, {});
  m["updater"] = commands_manifest({"check", "download", "install", "download_and_install"},
                                   {"check", "download", "install", "download_and_install"});
  return m;
}

std::vector<PermissionSet> window_permission_sets() {
  const auto plain = [](std::initializer_list<std::string_view> ids) {
    std::vector<GrantedPermission> out;
    for (const auto id : ids) out.push_back({std::string(id), std::nullopt});
    return out;
  };
  const auto scoped = [](std::string_view id, Scope scope) { return GrantedPermission{std::string(id), scope}; };
  const auto join = [](std::initializer_list<std::vector<GrantedPermission>> parts) {
    std::vector<GrantedPermission> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };

  PermissionSet app{
      "app-windows",
      {"capture", "clipboard", "fillin", "main", "search", "settings", "toast", "toolbar"},
      join({plain({"core:default", "core:window:default", "core:event:default", "core:image:default",
                   "core:window:allow-is-always-on-top", "core:window:allow-center", "core:window:allow-close",
                   "core:window:allow-hide", "core:window:allow-set-always-on-top", "core:window:allow-set-focus",
                   "core:window:allow-set-position", "core:window:allow-set-theme", "core:window:allow-set-title",
                   "core:window:allow-show", "core:window:allow-start-dragging", "clipboard-x:default",
                   // The capture window becomes the GIF recording's panel.
                   "core:window:allow-set-size"}),
            {scoped("fs:allow-exists", path_scope({"$APPDATA/**", "$APPSUPPORT/**"})),
             scoped("fs:allow-mkdir", path_scope({"$APPDATA/**", "$APPSUPPORT/**"}))},
            plain({"fs:default"}),
            {scoped("fs:allow-read-file", path_scope({"$APPDATA/**", "$APPSUPPORT/**", "$HOME/**"})),
             scoped("fs:allow-write-file",
                    path_scope({"$APPDATA/**", "$APPSUPPORT/**", "$DESKTOP/**", "$DOWNLOAD/**"}))},
            plain({"global-shortcut:allow-is-registered", "global-shortcut:allow-register",
                   "global-shortcut:allow-unregister", "http:default", "log:default", "notification:default",
                   "notification:allow-is-permission-granted", "notification:allow-notify",
                   "notification:allow-request-permission", "opener:default", "opener:allow-reveal-item-in-dir",
                   "shell:allow-execute", "shell:allow-open", "shell:allow-spawn"})})};

  PermissionSet editor{
      "editor-windows",
      {"editor_*"},
      join({plain({"core:default", "core:window:default", "core:event:default", "core:image:default",
                   "core:window:allow-center", "core:window:allow-close", "core:window:allow-hide",
                   "core:window:allow-set-always-on-top", "core:window:allow-set-focus",
                   "core:window:allow-set-position", "core:window:allow-set-theme", "core:window:allow-set-title",
                   "core:window:allow-show", "core:window:allow-start-dragging", "clipboard-x:default", "fs:default"}),
            {scoped("fs:allow-read-file", path_scope({"$APPDATA/**", "$APPSUPPORT/**", "$TEMP/**", "**"})),
             scoped("fs:allow-write-file",
                    path_scope({"$APPDATA/**", "$APPSUPPORT/**", "$TEMP/**", "$DESKTOP/**", "$DOWNLOAD/**"}))},
            plain({"log:default", "notification:default", "notification:allow-is-permission-granted"})})};

  PermissionSet pin{
      "pin-windows",
      {"pin_*"},
      join({plain({"core:default", "core:window:default", "core:window:allow-inner-size", "core:window:allow-close",
                   "core:window:allow-set-always-on-top", "core:window:allow-set-size", "core:window:allow-set-theme",
                   "core:window:allow-start-dragging", "fs:default"}),
            {scoped("fs:allow-read-file", path_scope({"$APPDATA/**", "$APPSUPPORT/**", "$TEMP/**", "**"}))},
            plain({"log:default"})})};

  return {std::move(app), std::move(editor), std::move(pin)};
}

base::Result<PermissionTable, std::string> resolve(const std::vector<PermissionSet>& sets, const Manifests& manifests) {
  PermissionTable table;
  Resolver resolver(manifests, table);
  for (const auto& set : sets) MQ_TRY_VOID(resolver.grant(set));
  return table;
}

base::Result<Allowance, std::string> PermissionChecker::check(std::string_view command, const Caller& caller) const {
  const auto refused = [&] {
    return base::unexpected(std::string(command) + " not allowed on window \"" + std::string(caller.window) + "\"");
  };
  const auto denied = table_.denied.find(std::string(command));
  if (denied != table_.denied.end()) {
    for (const auto& entry : denied->second) {
      if (entry_applies(entry, caller)) return refused();
    }
  }
  const auto allowed = table_.allowed.find(std::string(command));
  if (allowed == table_.allowed.end()) return refused();

  Allowance allowance;
  bool applies = false;
  std::set<std::uint64_t> taken;
  for (const auto& entry : allowed->second) {
    if (!entry_applies(entry, caller)) continue;
    applies = true;
    if (entry.scope && taken.insert(*entry.scope).second) {
      allowance.scopes.push_back(&table_.command_scopes.at(*entry.scope));
    }
  }
  if (!applies) return refused();
  const auto global = table_.global_scopes.find(plugin_key_of(command));
  if (global != table_.global_scopes.end()) allowance.scopes.push_back(&global->second);
  return allowance;
}

std::vector<std::string> PermissionChecker::allowed_commands(std::string_view window) const {
  std::vector<std::string> out;
  for (const auto& [command, entries] : table_.allowed) {
    if (check(command, Caller{window, std::nullopt})) out.push_back(command);
  }
  return out;
}

std::string plugin_key_of(std::string_view command) {
  std::string_view family = command;
  if (family.starts_with("plugin:")) family.remove_prefix(7);
  family = family.substr(0, family.find('|'));
  const bool core = std::find(kCoreFamilies.begin(), kCoreFamilies.end(), family) != kCoreFamilies.end();
  return core ? "core:" + std::string(family) : std::string(family);
}

}  // namespace mq::context

// Window permission sets: which shell commands a page may call.
//
// The shell offers pages its own command families (window, webview, event,
// app, menu, tray, image, path, resources) and the commands of its plugins
// (clipboard-x, fs, global-shortcut, http, log, notification, opener, shell,
// updater), each named "plugin:<family>|<command>" ("plugin:window|set_size").
// The program's own commands carry no permissions: every window may call them.
//
// Each plugin has a manifest: its permissions (the commands each allows or
// denies, and an optional scope) and its named sets of permissions ("default").
// The three permission sets, app-windows, editor-windows and pin-windows, each
// list permission identifiers ("core:window:default", "fs:allow-read-file"
// with a scope of its own) for a group of window labels. `resolve` expands
// them, in order, into the resolved table: for every allowed command its grant
// entries (one per calling context), the numbered command scopes, and the
// plugins' global scopes. The checker answers whether a window may call a
// command and which scopes bound it.
//
// A page's context is local when the shell serves it from the embedded front
// end, remote otherwise (matched by the entry's address pattern).
//
// Thread-safety: built once with the application description, then only read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "context/scope.hpp"

namespace mq::context {

// ------------------------------------------------------------ manifests

struct PermissionDef {
  std::string name;                // "allow-set-size"
  std::vector<std::string> allow;  // commands: "set_size"
  std::vector<std::string> deny;
  std::optional<Scope> scope;
};

struct PermissionSetDef {
  std::string name;                  // "default"
  std::vector<std::string> members;  // "allow-show", or "core:window:default" for another plugin's
};

struct Manifest {
  std::vector<PermissionDef> permissions;
  std::vector<PermissionSetDef> sets;
};

// Plugin key ("core:window", "fs") to manifest, in key order.
using Manifests = std::map<std::string, Manifest>;

// ------------------------------------------------------------ permission sets

struct GrantedPermission {
  std::string identifier;  // "fs:allow-read-file", "core:default"
  std::optional<Scope> scope;
};

struct PermissionSet {
  std::string identifier;            // "app-windows"
  std::vector<std::string> windows;  // label patterns
  std::vector<GrantedPermission> permissions;
};

// The shell's plugins as far as the sets use them.
Manifests plugin_manifests();
// app-windows, editor-windows, pin-windows, in this order.
std::vector<PermissionSet> window_permission_sets();

// ------------------------------------------------------------ resolved table

struct GrantEntry {
  std::optional<std::uint64_t> scope;  // a key of command_scopes
  std::vector<std::string> windows;    // label patterns
  std::vector<std::string> webviews;   // always empty
  std::optional<std::string> remote;   // none: the local context; else an address pattern
  friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

struct PermissionTable {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // by command identifier
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by plugin key
};

// Expands the sets in order. Fails on an identifier no manifest defines, or
// sets that name each other in a loop.
base::Result<PermissionTable, std::string> resolve(const std::vector<PermissionSet>& sets, const Manifests& manifests);

// ------------------------------------------------------------ checking calls

struct Caller {
  std::string_view window;                 // the calling window's label
  std::optional<std::string_view> remote;  // none: a page of the embedded front end
};

// What bounds an allowed call: the command scopes of the applying entries and
// the plugin's global scope (either may be empty).
struct Allowance {
  std::vector<const Scope*> scopes;
};

class PermissionChecker {
 public:
  explicit PermissionChecker(PermissionTable table) : table_(std::move(table)) {}

  // The allowance, or the refusal text:
  //   "<command> not allowed on window \"<label>\"".
  base::Result<Allowance, std::string> check(std::string_view command, const Caller& caller) const;

  // Every command the window may call from the embedded front end, sorted.
  std::vector<std::string> allowed_commands(std::string_view window) const;

  const PermissionTable& table() const { return table_; }

 private:
  PermissionTable table_;
};

// "plugin:window|set_size" -> "window"; the plugin key of a command's family
// ("core:window") is what the global scopes are filed under.
std::string plugin_key_of(std::string_view command);

}  // namespace mq::context

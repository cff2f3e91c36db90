// Scopes: which paths and addresses a shell command may touch.
//
// A scope is two lists of JSON values, allow and deny. A file-system value is
// {"path": pattern}, an opener value {"url": pattern}. A path pattern is a
// folder variable followed by "/**" ("$APPDATA/**": the folder and everything
// below it), or "**" alone (every path); components may also hold "*" (any
// run of characters within one component). A pattern whose variable this
// system does not define ("$APPSUPPORT") matches nothing. An address pattern
// is a glob whose "*" matches any run of characters.
//
// A path is inside a set of scopes when some allow pattern matches it and no
// deny pattern does. Paths are compared after symbolic links are resolved,
// on both sides, so a link cannot lead out of a folder.
//
// Thread-safety: pure functions and plain values.
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/value.hpp"

namespace mq::context {

struct Scope {
  std::vector<records::Value> allow;
  std::vector<records::Value> deny;
  friend bool operator==(const Scope&, const Scope&) = default;
};

// Folder variables ("$APPDATA", "$HOME", "$TEMP", "$DESKTOP", "$DOWNLOAD")
// to absolute folders.
using FolderVariables = std::map<std::string, std::filesystem::path, std::less<>>;

// Glob over text: '*' matches any run of characters, none included.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether the absolute `path` lies inside `scopes` (their "path" values).
// Relative paths are never inside.
bool path_in_scope(const std::filesystem::path& path, std::span<const Scope* const> scopes,
                   const FolderVariables& folders);

// Whether `address` matches an allow "url" pattern of `scope` and no deny one.
bool url_in_scope(std::string_view address, const Scope& scope);

}  // namespace mq::context

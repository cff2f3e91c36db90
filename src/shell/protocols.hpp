// What the shell's two URI schemes answer, apart from GTK.
//
// The page protocol ("mq://localhost/...") serves the embedded front end. A
// request path is looked up as the front end's router expects: one trailing
// "/" dropped, percent escapes decoded (invalid UTF-8 replaced), "" meaning
// "index.html"; then the key itself, the key with ".html", the key with
// "/index.html" and finally "/index.html" are tried, so every route of the
// single-page application gets the host page. HTML files carry the security
// policy header; nothing else does.
//
// The asset protocol ("asset://localhost/<percent-encoded absolute path>")
// serves local files that the back end wrote (captures, pinned images) to
// the program's own pages: only regular files, only inside the asset scope.
//
// Thread-safety: pure functions over immutable data.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "context/embedded_assets.hpp"
#include "context/scope.hpp"

namespace mq::shell {

inline constexpr std::string_view kPageScheme = "mq";
inline constexpr std::string_view kAssetScheme = "asset";
// The origin of every page of the front end, and the asset protocol's.
inline constexpr std::string_view kPageOrigin = "mq://localhost";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

struct PageResponse {
  std::string path;  // the table entry that answered
  std::string body;
  std::string content_type;
  bool carries_policy = false;  // an HTML file: send the security policy
};

// The answer for a request path (the address's path, still escaped), or
// "asset not found: <path>" when not even the host page can be produced.
base::Result<PageResponse, std::string> serve_page(const context::EmbeddedAssets& assets,
                                                   std::string_view request_path);

// The media type sent with a file, by its name's extension.
std::string_view content_type_for(std::string_view name);

// The file an asset address's path names: percent escapes decoded as raw
// bytes, lexically normal; an error for a path that is not absolute.
base::Result<std::filesystem::path, std::string> asset_file_path(std::string_view request_path);

// The address of a local file under the asset protocol.
std::string asset_url(const std::filesystem::path& file);

// Whether the asset scope (its path patterns, in order) admits `file`.
bool asset_in_scope(const std::filesystem::path& file, std::span<const std::string> scope,
                    const context::FolderVariables& folders);

}  // namespace mq::shell

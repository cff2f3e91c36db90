#include "shell/protocols.hpp"

#include <array>
#include <utility>

#include "base/log.hpp"
#include "text/unicode.hpp"

namespace mq::shell {
namespace {

constexpr const char* kTarget = "shell::protocol";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; anything else stays.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The table key of a decoded path: its components (no empty ones, no ".")
// joined by "/", with a leading "/".
std::string table_key(std::string_view path) {
  std::string key;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return key.empty() ? "/" : key;
}

}  // namespace

base::Result<PageResponse, std::string> serve_page(const context::EmbeddedAssets& assets,
                                                   std::string_view request_path) {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = text::utf8_lossy(percent_decode(raw));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const std::string key = table_key(path);

  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (auto body = assets.read(candidates[i])) {
      const bool html = candidates[i].ends_with(".html");
      return PageResponse{candidates[i], std::move(*body), std::string(content_type_for(candidates[i])), html};
    }
    if (i + 1 < candidates.size()) {
      MQ_DEBUG(kTarget, "[Protocol] {} not found, trying {}", candidates[i], candidates[i + 1]);
    }
  }
  return base::unexpected("asset not found: " + key);
}

std::string_view content_type_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},         {".webp", "image/webp"},
      {".avif", "image/avif"},       {".bmp", "image/bmp"},         {".ico", "image/x-icon"},
      {".tif", "image/tiff"},        {".tiff", "image/tiff"},       {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},        {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},         {".mp4", "video/mp4"},
  };
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(name.substr(dot));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

base::Result<std::filesystem::path, std::string> asset_file_path(std::string_view request_path) {
  std::filesystem::path file(percent_decode(request_path));
  if (!file.is_absolute()) return base::unexpected("not an absolute path: " + file.string());
  return file.lexically_normal();
}

std::string asset_url(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kAssetOrigin);
  url += '/';
  for (const char c : file.string()) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                       u == '_' || u == '.' || u == '~';
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kHex[u >> 4];
      url += kHex[u & 15];
    }
  }
  return url;
}

bool asset_in_scope(const std::filesystem::path& file, std::span<const std::string> scope,
                    const context::FolderVariables& folders) {
  context::Scope s;
  for (const auto& pattern : scope) s.allow.push_back(records::Value{{"path", pattern}});
  const context::Scope* scopes[] = {&s};
  return context::path_in_scope(file, scopes, folders);
}

}  // namespace mq::shell

#include "context/scope.hpp"

#include <optional>

namespace mq::context {
namespace {

namespace fs = std::filesystem;

// The path with links resolved as far as it exists, lexically normal.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

// Pattern components against path components; "**" takes any number of them.
bool match_components(std::span<const std::string> pattern, std::span<const std::string> path) {
  if (pattern.empty()) return path.empty();
  if (pattern.front() == "**") {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (match_components(pattern.subspan(1), path.subspan(skip))) return true;
    }
    return false;
  }
  return !path.empty() && glob_match(pattern.front(), path.front()) &&
         match_components(pattern.subspan(1), path.subspan(1));
}

// The components of a path pattern with its variable expanded; none when the
// variable is unknown.
std::optional<std::vector<std::string>> pattern_components(std::string_view pattern, const FolderVariables& folders) {
  std::vector<std::string> out;
  std::string_view rest = pattern;
  if (rest.starts_with('$')) {
    const std::size_t slash = rest.find('/');
    const auto folder = folders.find(rest.substr(0, slash));
    if (folder == folders.end() || !folder->second.is_absolute()) return std::nullopt;
    out = components(resolved(folder->second));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  } else if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty()) out.emplace_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return out;
}

bool matches_any(const std::vector<records::Value>& values, const char* member, const std::vector<std::string>& path,
                 const FolderVariables& folders) {
  for (const auto& v : values) {
    if (!v.is_object() || !v.contains(member) || !v[member].is_string()) continue;
    const auto pattern = pattern_components(v[member].get_ref<const std::string&>(), folders);
    if (pattern && match_components(*pattern, path)) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear in practice.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_in_scope(const fs::path& path, std::span<const Scope* const> scopes, const FolderVariables& folders) {
  if (!path.is_absolute()) return false;
  const std::vector<std::string> parts = components(resolved(path));
  bool allowed = false;
  for (const Scope* scope : scopes) {
    if (matches_any(scope->deny, "path", parts, folders)) return false;
    allowed = allowed || matches_any(scope->allow, "path", parts, folders);
  }
  return allowed;
}

bool url_in_scope(std::string_view address, const Scope& scope) {
  const auto any = [&](const std::vector<records::Value>& values) {
    for (const auto& v : values) {
      if (v.is_object() && v.contains("url") && v["url"].is_string() &&
          glob_match(v["url"].get_ref<const std::string&>(), address)) {
        return true;
      }
    }
    return false;
  };
  return !any(scope.deny) && any(scope.allow);
}

}  // namespace mq::context

// The application description: who the program is and how its shell is set
// up.
//
// generate_context builds it once per process, the same in every run: the
// identity, the five windows created at start (in this order), the security
// policy sent with every page, the asset protocol's scope, the updater's
// settings, the embedded front end, the resolved permission table with its
// checker, and the default window icon. The shell keeps it for the life of the
// process; nothing in it changes.
//
// The build fixes three values: MQ_UPDATE_ENDPOINT and MQ_UPDATE_PUBKEY (the
// maker's update address and minisign public key) and, by what the program
// links, the embedded front end (embedded_assets.hpp).
//
// Thread-safety: read-only after it is built; any thread may read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "context/embedded_assets.hpp"
#include "context/permissions.hpp"
#include "context/window_config.hpp"
#include "records/value.hpp"

namespace mq::context {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  // "MAJOR.MINOR.PATCH", decimal without leading zeros; no pre-release or
  // build part.
  static std::optional<SemanticVersion> parse(std::string_view text);
  std::string to_string() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct Identity {
  std::string product_name;  // "MirabelQuill"
  std::string version;       // "5.3.2"
  std::string identifier;    // "com.mirabelquill.pro"
  std::string package_name;  // "mirabelquill"
  SemanticVersion package_version;
  std::string package_description;
  std::string package_authors;
};

// One directive of the content-security policy and its sources, in order.
struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct AssetProtocol {
  bool enabled = true;
  std::vector<std::string> scope;  // path patterns, in order
};

struct AppDescription {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::vector<PolicyDirective> policy;
  AssetProtocol asset_protocol;
  // Plugin name to its settings; only "updater".
  std::map<std::string, records::Value> plugins;
  const EmbeddedAssets* assets = nullptr;
  PermissionChecker permissions{PermissionTable{}};
  // 16 x 16 RGBA pixels, row by row.
  std::span<const unsigned char> default_window_icon;

  // The policy as one header value: directives joined by "; ", each its name
  // and sources joined by single spaces.
  std::string content_security_policy() const;

  // Whether a window with this label may have the command bridge: one of the
  // described windows, or a label of a window group the program creates at
  // run time (the permission sets' patterns).
  bool owns_label(std::string_view label) const;
};

// Builds the description. Throws std::runtime_error when the build-time data
// is inconsistent (a permission that no manifest defines, an unreadable
// version); the same data never fails.
AppDescription generate_context();

// Runs generate_context on a thread of its own with an 8 MiB stack (named
// "context-builder") and waits for it. The error is
// "unable to create thread with 8MiB stack: <reason>" when the thread cannot
// start, or "the generated context panicked during creation: <reason>" when
// the building failed; the program's entry ends the process with 101 then.
base::Result<AppDescription, std::string> generate_context_on_own_thread();

}  // namespace mq::context

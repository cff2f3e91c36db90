// The release manifest at the update address, and which release it offers.
//
//   {"version": "5.4.0", "notes": "...", "pub_date": "2026-01-02T03:04:05Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
//
// `version` is "MAJOR.MINOR.PATCH"; a release is offered when it is higher
// than the running version. `signature` is the base64 of the package's
// ".minisig" file. `notes` and `pub_date` may be missing; other platforms
// and members are passed over.
//
// Thread-safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::updater {

// The key under "platforms" of this build's package.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct Release {
  std::string version{};
  std::optional<std::string> notes{};
  std::string url{};        // of the package
  std::string signature{};  // base64 of its ".minisig" file
};

// The release the manifest offers when it is newer than `running`, none when
// it is not, or the error text of a manifest that cannot be read.
// "MAJOR.MINOR.PATCH" (decimal, no leading zeros, nothing after) as three
// numbers that compare in release order; none for any other text.
using Version = std::array<std::uint64_t, 3>;
std::optional<Version> parse_version(std::string_view text);

// The release the manifest offers when it is newer than `running`, none when
// it is not, or the error text of a manifest that cannot be read.
base::Result<std::optional<Release>, std::string> offered_release(std::string_view manifest_text,
                                                                  const Version& running);

}  // namespace mq::updater

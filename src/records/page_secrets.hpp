// What a page sees of the settings' secrets (the two gist tokens and the
// WebDAV password): a fixed marker when one is stored, nothing when none is.
// Pages never hold a secret itself, so a script that found its way into a
// page cannot read one; the store keeps the real value (sealed as ever).
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/settings.hpp"

namespace mq::records {

inline constexpr std::string_view kSecretMarker = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The record as it may cross into a page: its secrets masked.
Config masked_for_page(Config config);
// A secret a page sends back: the marker keeps the stored one; anything else
// (a typed value, or nothing to clear it) replaces it.
std::optional<std::string> secret_from_page(std::optional<std::string> sent, const std::optional<std::string>& stored);
// A whole record a page sends back, each secret as secret_from_page says.
Config unmasked_from_page(Config sent, const Config& stored);

}  // namespace mq::records

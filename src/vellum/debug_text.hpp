// Pieces of the store's debug texts shared by several modules. Log lines
// and invariant messages quote these texts, so every module writes an
// absent value the same way.
//
// Thread-safety: pure functions.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>

namespace vellum {

// "Some(7)" or "None".
template <class T>
std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace vellum

/*
 * Formats a JsonError for display and for debugging; only the display text leaves out an absent
 * position.
 */
#include "records/json_error.hpp"

#include <fmt/format.h>

#include "vellum/error.hpp"

namespace mq::records {

std::string JsonError::to_string() const {
  if (!at_) return message_;
  return fmt::format("{} at line {} column {}", message_, at_->line, at_->column);
}

std::string JsonError::debug_string() const {
  const TextPosition at = at_.value_or(TextPosition{});
  return fmt::format("Error({}, line: {}, column: {})", vellum::debug_quote(message_), at.line, at.column);
}

}  // namespace mq::records

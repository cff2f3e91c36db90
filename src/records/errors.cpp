/*
 * Turns five error classes into text: a display form that reads as a message, and a debug form
 * that names the variant. Both take the same path: text_of maps the kind to a VariantText, then
 * display or debug joins it with the payload. The kind chooses the wording and the payload's type
 * chooses how it is filled in, so the two must fit each other.
 */
#include "records/errors.hpp"

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace mq::records {
namespace {

using detail::ErrorPayload;
using detail::StatusMessage;

// How one variant reads: its name, and its display text with "{}" standing
// for the payload's display text (for a status payload: status, message).
struct VariantText {
  // Both views refer to string literals in the text_of tables and so outlive every copy; a string
  // built at run time would leave them dangling.
  std::string_view name;
  std::string_view display;
};

std::string payload_display(const ErrorPayload& p) {
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const StatusMessage& s) const { return s.message; }
    std::string operator()(const JsonError& e) const { return e.to_string(); }
    std::string operator()(const vellum::IoError& e) const { return e.to_string(); }
    std::string operator()(const vellum::StoreError& e) const { return e.to_string(); }
  } visitor;
  // std::visit must be able to call the visitor with each alternative of ErrorPayload, so a new
  // alternative needs an overload here and in debug.
  return std::visit(visitor, p);
}

std::string display(const VariantText& v, const ErrorPayload& p) {
  // Fills two placeholders, status before message: 404 and "gone" under WebDav give "WebDAV error:
  // 404 - gone".
  if (const auto* s = std::get_if<StatusMessage>(&p)) return fmt::format(fmt::runtime(v.display), s->status, s->message);
  // Without a payload the pattern is returned unformatted, so a "{}" in it would show up
  // literally.
  if (std::holds_alternative<std::monostate>(p)) return std::string(v.display);
  // fmt::runtime moves the pattern check from compile time to this call: a pattern with more
  // placeholders than arguments throws fmt::format_error, while a surplus argument is dropped
  // silently.
  return fmt::format(fmt::runtime(v.display), payload_display(p));
}

// Gives the bare name when there is no payload, name(payload) for a single value and name {
// status: ..., message: ... } for a status. Strings pass through text::debug_quote here, unlike in
// display.
std::string debug(const VariantText& v, const ErrorPayload& p) {
  struct {
    std::string_view name;
    std::string operator()(std::monostate) const { return std::string(name); }
    std::string operator()(const std::string& s) const { return fmt::format("{}({})", name, text::debug_quote(s)); }
    std::string operator()(const StatusMessage& s) const {
      return fmt::format("{} {{ status: {}, message: {} }}", name, s.status, text::debug_quote(s.message));
    }
    std::string operator()(const JsonError& e) const { return fmt::format("{}({})", name, e.debug_string()); }
    std::string operator()(const vellum::IoError& e) const { return fmt::format("{}({})", name, e.debug_string()); }
    std::string operator()(const vellum::StoreError& e) const {
      return fmt::format("{}({})", name, e.debug_string());
    }
  } visitor{v.name};
  return std::visit(visitor, p);
}

VariantText text_of(DbError::Kind k) {
  using K = DbError::Kind;
  switch (k) {
    case K::Vellum: return {"Vellum", "Database error: {}"};
    case K::Serialization: return {"Serialization", "Serialization error: {}"};
    case K::UserIdNotSet: return {"UserIdNotSet", "User ID not set"};
    case K::NotFound: return {"NotFound", "Not found: {}"};
    case K::InvalidOperation: return {"InvalidOperation", "Invalid operation: {}"};
  }
  // Reached only by a value outside the enumerators; both views are then empty, and so is the
  // display text. Having no default case lets compilers warn when a new kind is not handled.
  return {};
}

VariantText text_of(SyncError::Kind k) {
  using K = SyncError::Kind;
  switch (k) {
    case K::NotConfigured: return {"NotConfigured", "Sync not configured"};
    case K::Disabled: return {"Disabled", "Sync disabled"};
    case K::Http: return {"Http", "HTTP error: {}"};
    // The two placeholders, here and in Api, need a StatusMessage payload; a single-value payload
    // would leave the second one unfilled and make fmt throw.
    case K::WebDav: return {"WebDav", "WebDAV error: {} - {}"};
    case K::Api: return {"Api", "API error: {} - {}"};
    case K::Json: return {"Json", "JSON error: {}"};
    case K::Io: return {"Io", "IO error: {}"};
    case K::Database: return {"Database", "Database error: {}"};
    case K::InvalidUrl: return {"InvalidUrl", "Invalid URL: {}"};
    case K::AuthFailed: return {"AuthFailed", "Authentication failed"};
    case K::RemoteNotFound: return {"RemoteNotFound", "Remote file not found"};
    case K::Conflict: return {"Conflict", "Conflict: local and remote both modified"};
    case K::InvalidAccountType: return {"InvalidAccountType", "Invalid account type: {}"};
    case K::Other: return {"Other", "Sync error: {}"};
  }
  return {};
}

VariantText text_of(CodeRunnerError::Kind k) {
  using K = CodeRunnerError::Kind;
  switch (k) {
    case K::Execution: return {"Execution", "Execution error: {}"};
    case K::UnsupportedEnv: return {"UnsupportedEnv", "Unsupported environment: {}"};
    case K::ExecutableNotFound: return {"ExecutableNotFound", "Executable not found: {}"};
    case K::Timeout: return {"Timeout", "Execution timeout"};
    case K::Io: return {"Io", "IO error: {}"};
  }
  return {};
}

VariantText text_of(KeyboardError::Kind k) {
  using K = KeyboardError::Kind;
  switch (k) {
    // The debug text says SimulationError although the enumerator is InputSimulation, so search
    // logs for the former.
    case K::InputSimulation: return {"SimulationError", "Input simulation error: {}"};
    case K::ListenerError: return {"ListenerError", "Listener error: {}"};
    case K::AlreadyListening: return {"AlreadyListening", "Already listening"};
    case K::NotListening: return {"NotListening", "Not listening"};
  }
  return {};
}

VariantText text_of(OcrError::Kind k) {
  using K = OcrError::Kind;
  switch (k) {
    case K::Ort: return {"Ort", "Ort error: {}"};
    // Spelled "Io error" where SyncError and CodeRunnerError have "IO error": the wording belongs
    // to each class, so these entries cannot be shared.
    case K::Io: return {"Io", "Io error: {}"};
    case K::SessionNotInitialized: return {"SessionNotInitialized", "Session not initialized"};
    case K::ImageError: return {"ImageError", "Image error: {}"};
  }
  return {};
}

}  // namespace

// The type of kind_ selects the text_of overload, which lets all five classes share display and
// debug.
std::string DbError::to_string() const { return display(text_of(kind_), payload_); }
std::string DbError::debug_string() const { return debug(text_of(kind_), payload_); }
std::string SyncError::to_string() const { return display(text_of(kind_), payload_); }
std::string SyncError::debug_string() const { return debug(text_of(kind_), payload_); }
std::string CodeRunnerError::to_string() const { return display(text_of(kind_), payload_); }
std::string CodeRunnerError::debug_string() const { return debug(text_of(kind_), payload_); }
std::string KeyboardError::to_string() const { return display(text_of(kind_), payload_); }
std::string KeyboardError::debug_string() const { return debug(text_of(kind_), payload_); }
std::string OcrError::to_string() const { return display(text_of(kind_), payload_); }
std::string OcrError::debug_string() const { return debug(text_of(kind_), payload_); }

}  // namespace mq::records

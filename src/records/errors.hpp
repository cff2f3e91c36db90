// The error kinds shared across the program. A command that fails hands the
// front end exactly the display text (to_string) of its error; log lines use
// the debug text (debug_string): the variant's name, followed for a variant
// with a payload by the payload's debug text in parentheses (a text payload
// quoted by text::debug_quote), or by "{ status: .., message: .. }" for the
// two-part HTTP status payloads.
//
// - DbError: the snippet library and settings store.
// - SyncError: cloud synchronisation and the WebDAV backup.
// - CodeRunnerError: running snippet content as code.
// - KeyboardError: keyboard listening and input simulation (whose variant
//   reads SimulationError in debug texts).
// - OcrError: local text recognition.
//
// The payload of an HTTP client failure, an input-simulation failure, an
// inference-runtime failure and an image failure is that component's message
// text. Operating-system I/O failures are vellum::IoError, the code base's one
// errno wrapper.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/result.hpp"
#include "records/json_error.hpp"
#include "vellum/error.hpp"

namespace mq::records {

namespace detail {
struct StatusMessage {
  std::uint16_t status = 0;
  std::string message;
  friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
};
using ErrorPayload = std::variant<std::monostate, std::string, StatusMessage, JsonError, vellum::IoError,
                                  vellum::StoreError>;
}  // namespace detail

class DbError {
 public:
  enum class Kind { Vellum, Serialization, UserIdNotSet, NotFound, InvalidOperation };

  // "Database error: {store text}"
  explicit DbError(vellum::StoreError e) : kind_(Kind::Vellum), payload_(std::move(e)) {}
  // "Serialization error: {json text}"
  explicit DbError(JsonError e) : kind_(Kind::Serialization), payload_(std::move(e)) {}
  static DbError user_id_not_set() { return DbError(Kind::UserIdNotSet, {}); }
  static DbError not_found(std::string what) { return DbError(Kind::NotFound, std::move(what)); }
  static DbError invalid_operation(std::string what) { return DbError(Kind::InvalidOperation, std::move(what)); }

  Kind kind() const { return kind_; }
  const vellum::StoreError& store_error() const { return std::get<vellum::StoreError>(payload_); }
  const JsonError& json_error() const { return std::get<JsonError>(payload_); }
  // The text of NotFound and InvalidOperation.
  const std::string& text() const { return std::get<std::string>(payload_); }

  std::string to_string() const;
  std::string debug_string() const;
  friend bool operator==(const DbError&, const DbError&) = default;

 private:
  DbError(Kind kind, detail::ErrorPayload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  detail::ErrorPayload payload_;
};

template <class T>
using DbResult = base::Result<T, DbError>;

class SyncError {
 public:
  enum class Kind {
    NotConfigured,
    Disabled,
    Http,
    WebDav,
    Api,
    Json,
    Io,
    Database,
    InvalidUrl,
    AuthFailed,
    RemoteNotFound,
    Conflict,
    InvalidAccountType,
    Other,
  };

  static SyncError not_configured() { return SyncError(Kind::NotConfigured, {}); }
  static SyncError disabled() { return SyncError(Kind::Disabled, {}); }
  // A failure of the HTTP client (also when it cannot be built).
  static SyncError http(std::string client_message) { return SyncError(Kind::Http, std::move(client_message)); }
  static SyncError web_dav(std::uint16_t status, std::string message) {
    return SyncError(Kind::WebDav, detail::StatusMessage{status, std::move(message)});
  }
  static SyncError api(std::uint16_t status, std::string message) {
    return SyncError(Kind::Api, detail::StatusMessage{status, std::move(message)});
  }
  explicit SyncError(JsonError e) : kind_(Kind::Json), payload_(std::move(e)) {}
  explicit SyncError(vellum::IoError e) : kind_(Kind::Io), payload_(std::move(e)) {}
  // A store failure met while syncing keeps only its display text:
  // "Database error: " + the DbError's own text.
  explicit SyncError(const DbError& e) : kind_(Kind::Database), payload_(e.to_string()) {}
  static SyncError database(std::string text) { return SyncError(Kind::Database, std::move(text)); }
  static SyncError invalid_url(std::string text) { return SyncError(Kind::InvalidUrl, std::move(text)); }
  static SyncError auth_failed() { return SyncError(Kind::AuthFailed, {}); }
  static SyncError remote_not_found() { return SyncError(Kind::RemoteNotFound, {}); }
  static SyncError conflict() { return SyncError(Kind::Conflict, {}); }
  static SyncError invalid_account_type(std::string text) {
    return SyncError(Kind::InvalidAccountType, std::move(text));
  }
  static SyncError other(std::string text) { return SyncError(Kind::Other, std::move(text)); }

  Kind kind() const { return kind_; }
  std::string to_string() const;
  std::string debug_string() const;
  friend bool operator==(const SyncError&, const SyncError&) = default;

 private:
  SyncError(Kind kind, detail::ErrorPayload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  detail::ErrorPayload payload_;
};

class CodeRunnerError {
 public:
  enum class Kind { Execution, UnsupportedEnv, ExecutableNotFound, Timeout, Io };

  static CodeRunnerError execution(std::string text) { return CodeRunnerError(Kind::Execution, std::move(text)); }
  static CodeRunnerError unsupported_env(std::string env) {
    return CodeRunnerError(Kind::UnsupportedEnv, std::move(env));
  }
  static CodeRunnerError executable_not_found(std::string program) {
    return CodeRunnerError(Kind::ExecutableNotFound, std::move(program));
  }
  static CodeRunnerError timeout() { return CodeRunnerError(Kind::Timeout, {}); }
  // Starting or waiting for a process failed.
  explicit CodeRunnerError(vellum::IoError e) : kind_(Kind::Io), payload_(std::move(e)) {}

  Kind kind() const { return kind_; }
  std::string to_string() const;
  std::string debug_string() const;
  friend bool operator==(const CodeRunnerError&, const CodeRunnerError&) = default;

 private:
  CodeRunnerError(Kind kind, detail::ErrorPayload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  detail::ErrorPayload payload_;
};

class KeyboardError {
 public:
  enum class Kind { InputSimulation, ListenerError, AlreadyListening, NotListening };

  static KeyboardError input_simulation(std::string message) {
    return KeyboardError(Kind::InputSimulation, std::move(message));
  }
  static KeyboardError listener_error(std::string text) { return KeyboardError(Kind::ListenerError, std::move(text)); }
  static KeyboardError already_listening() { return KeyboardError(Kind::AlreadyListening, {}); }
  static KeyboardError not_listening() { return KeyboardError(Kind::NotListening, {}); }

  Kind kind() const { return kind_; }
  std::string to_string() const;
  std::string debug_string() const;
  friend bool operator==(const KeyboardError&, const KeyboardError&) = default;

 private:
  KeyboardError(Kind kind, detail::ErrorPayload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  detail::ErrorPayload payload_;
};

class OcrError {
 public:
  enum class Kind { Ort, Io, SessionNotInitialized, ImageError };

  // "Ort error: {message}", a failure of ONNX Runtime.
  static OcrError ort(std::string message) { return OcrError(Kind::Ort, std::move(message)); }
  explicit OcrError(vellum::IoError e) : kind_(Kind::Io), payload_(std::move(e)) {}
  static OcrError session_not_initialized() { return OcrError(Kind::SessionNotInitialized, {}); }
  static OcrError image_error(std::string message) { return OcrError(Kind::ImageError, std::move(message)); }

  Kind kind() const { return kind_; }
  std::string to_string() const;
  std::string debug_string() const;
  friend bool operator==(const OcrError&, const OcrError&) = default;

 private:
  OcrError(Kind kind, detail::ErrorPayload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  detail::ErrorPayload payload_;
};

}  // namespace mq::records

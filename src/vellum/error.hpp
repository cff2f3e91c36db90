// StoreError, the store's one error value, and IoError, the file-system error
// it carries. Their display texts reach the user inside the program's own
// error texts, and their debug texts appear in log lines, so both are part of
// the store's surface.
//
// StoreError::clone is the copy that the store hands out, e.g. from the
// background-error slot. It does not keep an Io error's text: like an
// operating-system error that cannot be duplicated, the clone is rebuilt with
// the same kind and the original's debug text as its message. Plain C++
// copies are exact.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/result.hpp"
#include "vellum/ivec.hpp"
#include "vellum/disk_pointer.hpp"

namespace vellum {

class IoError {
 public:
  enum class Kind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    ResourceBusy,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Other,
  };

  // An operating-system error: its errno, the kind derived from it and the
  // system's message.
  static IoError from_errno(int code);
  // An error raised by the store itself, e.g. a short read.
  static IoError custom(Kind kind, std::string message);

  // Same kind, no OS code, and this error's debug text as the message.
  IoError rebuilt() const { return IoError(kind_, std::nullopt, debug_string()); }

  Kind kind() const { return kind_; }
  std::optional<int> os_code() const { return os_code_; }
  const std::string& message() const { return message_; }

  // "Input/output error (os error 5)" or the custom message.
  std::string to_string() const;
  // Os { code: 5, kind: Other, message: "Input/output error" } or
  // Custom { kind: UnexpectedEof, error: "failed to fill whole buffer" }.
  std::string debug_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(Kind kind, std::optional<int> code, std::string message)
      : kind_(kind), os_code_(code), message_(std::move(message)) {}
  Kind kind_;
  std::optional<int> os_code_;
  std::string message_;
};

std::string_view kind_name(IoError::Kind kind);

class StoreError {
 public:
  enum class Kind { CollectionNotFound, Unsupported, ReportableBug, Io, Corruption };

  static StoreError collection_not_found(IVec name) { return StoreError(CollectionNotFound{std::move(name)}); }
  static StoreError unsupported(std::string text) { return StoreError(Unsupported{std::move(text)}); }
  static StoreError reportable_bug(std::string text) { return StoreError(ReportableBug{std::move(text)}); }
  static StoreError io(IoError error) { return StoreError(std::move(error)); }
  static StoreError corruption(std::optional<DiskPtr> at = std::nullopt) { return StoreError(Corruption{at}); }

  // The store's copy of an error (see above).
  StoreError clone() const;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_io() const { return kind() == Kind::Io; }
  bool is_corruption() const { return kind() == Kind::Corruption; }

  // Payload accessors; each requires the matching kind.
  const IVec& collection_name() const { return std::get<CollectionNotFound>(v_).name; }
  const std::string& text() const;
  const IoError& io_error() const { return std::get<IoError>(v_); }
  std::optional<DiskPtr> corruption_at() const { return std::get<Corruption>(v_).at; }

  // The text users see, e.g. "IO error: No space left on device (os error 28)".
  std::string to_string() const;
  // The log form, e.g. Corruption { at: None, bt: () }.
  std::string debug_string() const;

  friend bool operator==(const StoreError&, const StoreError&) = default;

 private:
  struct CollectionNotFound {
    IVec name;
    friend bool operator==(const CollectionNotFound&, const CollectionNotFound&) = default;
  };
  struct Unsupported {
    std::string text;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct ReportableBug {
    std::string text;
    friend bool operator==(const ReportableBug&, const ReportableBug&) = default;
  };
  struct Corruption {
    std::optional<DiskPtr> at;
    friend bool operator==(const Corruption&, const Corruption&) = default;
  };
  using Variant = std::variant<CollectionNotFound, Unsupported, ReportableBug, IoError, Corruption>;
  explicit StoreError(Variant v) : v_(std::move(v)) {}
  Variant v_;
};

template <class T>
using StoreResult = base::Result<T, StoreError>;

inline auto store_err(StoreError e) { return base::unexpected(std::move(e)); }

// A text in the debug form of a quoted string: "a\"b\n".
std::string debug_quote(std::string_view text);

}  // namespace vellum

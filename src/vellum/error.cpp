#include "vellum/error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace vellum {
namespace {

IoError::Kind kind_of_errno(int code) {
  using K = IoError::Kind;
  switch (code) {
    case ENOENT: return K::NotFound;
    case EACCES:
    case EPERM: return K::PermissionDenied;
    case EEXIST: return K::AlreadyExists;
    case EAGAIN: return K::WouldBlock;
    case EINVAL: return K::InvalidInput;
    case ETIMEDOUT: return K::TimedOut;
    case ENOSPC:
    case EDQUOT: return K::StorageFull;
    case ENOTDIR: return K::NotADirectory;
    case EISDIR: return K::IsADirectory;
    case ENOTEMPTY: return K::DirectoryNotEmpty;
    case EROFS: return K::ReadOnlyFilesystem;
    case EBUSY: return K::ResourceBusy;
    case EINTR: return K::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return K::Unsupported;
    case ENOMEM: return K::OutOfMemory;
    default: return K::Other;
  }
}

std::string strerror_text(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return ::strerror_r(code, buf, sizeof buf);
}

}  // namespace

std::string_view kind_name(IoError::Kind kind) {
  using K = IoError::Kind;
  switch (kind) {
    case K::NotFound: return "NotFound";
    case K::PermissionDenied: return "PermissionDenied";
    case K::AlreadyExists: return "AlreadyExists";
    case K::WouldBlock: return "WouldBlock";
    case K::InvalidInput: return "InvalidInput";
    case K::InvalidData: return "InvalidData";
    case K::TimedOut: return "TimedOut";
    case K::WriteZero: return "WriteZero";
    case K::StorageFull: return "StorageFull";
    case K::NotADirectory: return "NotADirectory";
    case K::IsADirectory: return "IsADirectory";
    case K::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case K::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case K::ResourceBusy: return "ResourceBusy";
    case K::Interrupted: return "Interrupted";
    case K::Unsupported: return "Unsupported";
    case K::UnexpectedEof: return "UnexpectedEof";
    case K::OutOfMemory: return "OutOfMemory";
    case K::Other: return "Other";
  }
  return "Other";
}

IoError IoError::from_errno(int code) { return IoError(kind_of_errno(code), code, strerror_text(code)); }

IoError IoError::custom(Kind kind, std::string message) { return IoError(kind, std::nullopt, std::move(message)); }


std::string IoError::to_string() const {
  if (os_code_) return fmt::format("{} (os error {})", message_, *os_code_);
  return message_;
}

std::string IoError::debug_string() const {
  if (os_code_) {
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *os_code_, kind_name(kind_),
                       debug_quote(message_));
  }
  return fmt::format("Custom {{ kind: {}, error: {} }}", kind_name(kind_), debug_quote(message_));
}

StoreError StoreError::clone() const {
  if (is_io()) return StoreError::io(io_error().rebuilt());
  return *this;
}

const std::string& StoreError::text() const {
  if (auto* u = std::get_if<Unsupported>(&v_)) return u->text;
  return std::get<ReportableBug>(v_).text;
}

std::string StoreError::to_string() const {
  switch (kind()) {
    case Kind::CollectionNotFound:
      return fmt::format("Collection {} does not exist", vellum::debug_string(collection_name()));
    case Kind::Unsupported: return fmt::format("Unsupported: {}", text());
    case Kind::ReportableBug:
      return fmt::format("Unexpected bug has happened: {}. PLEASE REPORT THIS BUG!", text());
    case Kind::Io: return fmt::format("IO error: {}", io_error().to_string());
    case Kind::Corruption: {
      const auto at = corruption_at();
      return fmt::format("Read corrupted data at file offset {} backtrace ()",
                         at ? fmt::format("Some({})", vellum::debug_string(*at)) : "None");
    }
  }
  return {};
}

std::string StoreError::debug_string() const {
  switch (kind()) {
    case Kind::CollectionNotFound:
      return fmt::format("CollectionNotFound({})", vellum::debug_string(collection_name()));
    case Kind::Unsupported: return fmt::format("Unsupported({})", debug_quote(text()));
    case Kind::ReportableBug: return fmt::format("ReportableBug({})", debug_quote(text()));
    case Kind::Io: return fmt::format("Io({})", io_error().debug_string());
    case Kind::Corruption: {
      const auto at = corruption_at();
      return fmt::format("Corruption {{ at: {}, bt: () }}",
                         at ? fmt::format("Some({})", vellum::debug_string(*at)) : "None");
    }
  }
  return {};
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vellum

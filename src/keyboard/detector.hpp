// The typed-text buffer: what the user typed since the last clear, which the
// trigger check matches abbreviations against.
//
// A Detector applies one pressed key at a time: a character is appended
// (keeping the last 256 bytes), Backspace drops the last character, Escape
// empties the buffer. Space, Tab and Enter change nothing here: the
// listener empties the buffer when they are released, after the trigger
// check has seen the text they end. Every other key (arrows, Delete, Home,
// ...) leaves the buffer as it is, so the buffer does not follow the cursor.
// Only ASCII characters enter it, so bytes and characters are the same.
//
// TypedText is the one buffer of the listener, behind its lock: the listener
// applies keys and clears it, the trigger check copies and clears it, both
// on the hook's thread, while commands may clear it from others.
//
// The buffer holds what the user types, passwords included: its log lines
// are at trace level, which the program never writes.
//
// Thread-safety: a Detector is a plain value; TypedText may be used from
// any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace mq::keyboard {

// One pressed key as the buffer sees it.
struct DetectorKey {
  enum class Kind { Char, Backspace, Space, Tab, Enter, Escape, Other };

  Kind kind = Kind::Other;
  char character = 0;      // Char
  std::string_view name;   // Other: the key's display name

  static DetectorKey of(Kind kind) { return {kind, 0, {}}; }
  static DetectorKey char_key(char c) { return {Kind::Char, c, {}}; }
  static DetectorKey other(std::string_view display_name) { return {Kind::Other, 0, display_name}; }
};

class Detector {
 public:
  static constexpr std::size_t kMaxLength = 256;

  // Applies `key`; the text after it.
  const std::string& handle_key(const DetectorKey& key);

  const std::string& buffer() const { return buffer_; }
  void clear() { buffer_.clear(); }

 private:
  std::string buffer_;
};

class TypedText {
 public:
  // Applies `key`; a copy of the text after it.
  std::string apply(const DetectorKey& key);
  std::string text() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  Detector detector_;
};

}  // namespace mq::keyboard

/*
 * Applies each key to a byte buffer and returns the text that results. TypedText wraps one
 * Detector and holds its mutex for the whole of each call, handing out copies because a reference
 * to the buffer would outlive the lock.
 */
#include "keyboard/detector.hpp"

#include "base/log.hpp"

namespace mq::keyboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::detector";

std::string_view kind_name(DetectorKey::Kind kind) {
  switch (kind) {
    case DetectorKey::Kind::Space: return "Space";
    case DetectorKey::Kind::Tab: return "Tab";
    case DetectorKey::Kind::Enter: return "Enter";
    default: return "";
  }
}

}  // namespace

const std::string& Detector::handle_key(const DetectorKey& key) {
  switch (key.kind) {
    case DetectorKey::Kind::Char:
      buffer_ += key.character;
      MQ_TRACE(kTarget, "[Detector] Buffer += '{}', current: \"{}\"", key.character, buffer_);
      // Trimming follows the append and cuts from the front, so the newest text stays: at 257
      // bytes the oldest one goes.
      if (buffer_.size() > kMaxLength) {
        buffer_.erase(0, buffer_.size() - kMaxLength);
        MQ_TRACE(kTarget, "[Detector] Buffer trimmed to: \"{}\"", buffer_);
      }
      break;
    case DetectorKey::Kind::Backspace: {
      std::string removed = "none";
      // Backspace on an empty buffer changes nothing; pop_back on an empty string would be
      // undefined behaviour.
      if (!buffer_.empty()) {
        removed = std::string(1, buffer_.back());
        buffer_.pop_back();
      }
      MQ_TRACE(kTarget, "[Detector] Backspace, removed: {}, current: \"{}\"", removed, buffer_);
      break;
    }
    case DetectorKey::Kind::Escape:
      // Logged before the clear, while the old text is still there to show.
      MQ_TRACE(kTarget, "[Detector] Escape, clearing buffer (was: \"{}\")", buffer_);
      buffer_.clear();
      break;
    case DetectorKey::Kind::Space:
    case DetectorKey::Kind::Tab:
    case DetectorKey::Kind::Enter:
      MQ_TRACE(kTarget, "[Detector] Trigger key {}, buffer: \"{}\" (kept for trigger check)", kind_name(key.kind),
               buffer_);
      break;
    case DetectorKey::Kind::Other:
      MQ_TRACE(kTarget, "[Detector] Other key: {}, buffer unchanged", key.name);
      break;
  }
  return buffer_;
}

std::string TypedText::apply(const DetectorKey& key) {
  std::lock_guard lock(mutex_);
  // The returned copy is made before the lock is released, so another thread's clear cannot change
  // it midway.
  return detector_.handle_key(key);
}

std::string TypedText::text() const {
  std::lock_guard lock(mutex_);
  return detector_.buffer();
}

void TypedText::clear() {
  std::lock_guard lock(mutex_);
  detector_.clear();
}

}  // namespace mq::keyboard

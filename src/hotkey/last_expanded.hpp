// The last expansion: what the re-expand and edit-last-expanded hotkeys and
// get_last_expanded work on. The expansion engine replaces it after each
// insertion of a snippet.
//
// `LastExpandedSlot` is the process's record: kept in memory only, empty
// until the first insertion, then always the latest whole record; nothing
// empties it again (not even deleting its snippet).
//
// Thread-safety: the slot may be used from any thread; a reader sees the
// whole old record or the whole new one. Its lock is held only for the copy
// or the replacement.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace mq::hotkey {

struct LastExpanded {
  std::string snippet_key;
  std::string file_key;
  std::string abbr;
  std::string content;

  friend bool operator==(const LastExpanded&, const LastExpanded&) = default;
};

class LastExpandedRecord {
 public:
  virtual ~LastExpandedRecord() = default;

  virtual void set_last_expanded(LastExpanded expanded) = 0;
};

class LastExpandedSlot final : public LastExpandedRecord {
 public:
  void set_last_expanded(LastExpanded expanded) override {
    std::unique_lock lock(mutex_);
    record_ = std::move(expanded);
  }

  std::optional<LastExpanded> get_last_expanded_record() const {
    std::shared_lock lock(mutex_);
    return record_;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<LastExpanded> record_;
};

}  // namespace mq::hotkey

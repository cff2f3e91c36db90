// The in-memory search index of the clipboard history.
//
// The store handle owns one, made empty and not ready when the handle is
// opened; the clipboard history builds it at every start and answers its
// searches from it once it is ready, scanning the store until then.
//
// Thread-safety: is_ready may be called from any thread.
#pragma once

#include <atomic>

namespace mq::db {

class ClipboardIndex {
 public:
  ClipboardIndex() = default;
  ClipboardIndex(const ClipboardIndex&) = delete;
  ClipboardIndex& operator=(const ClipboardIndex&) = delete;

  // False until the clipboard history has built the index.
  bool is_ready() const { return ready_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> ready_{false};
};

}  // namespace mq::db

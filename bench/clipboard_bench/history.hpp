// One engine under clipboard_bench: the operations of the clipboard window
// over a stored history, each answering with items read back and parsed
// from the store (as the window gets them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/clipboard.hpp"

namespace cbench {

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class History {
 public:
  virtual ~History() = default;
  virtual std::string_view name() const = 0;

  // Stores the corpus in bulk and makes it durable and searchable.
  virtual void load(const std::vector<mq::records::ClipboardItem>& items) = 0;
  // The newest `limit` items matching every space-separated term.
  virtual std::vector<mq::records::ClipboardItem> search(std::string_view query, std::uint64_t limit) = 0;
  // A page of the history, newest first.
  virtual std::vector<mq::records::ClipboardItem> page(std::uint64_t limit, std::uint64_t offset) = 0;
  // Items of the filter, matching `query` when it is not empty (up to 10000).
  virtual std::uint64_t count(std::optional<mq::records::ClipboardGroup> group, bool favorites,
                              std::string_view query) = 0;
  // One durable insert.
  virtual void insert(const mq::records::ClipboardItem& item) = 0;
};

// Our store with its clipboard index, in `folder`.
std::unique_ptr<History> open_ours(const std::filesystem::path& folder);
// SQLite with an FTS5 trigram index (LIKE for terms under three characters).
std::unique_ptr<History> open_sqlite(const std::filesystem::path& folder);

}  // namespace cbench

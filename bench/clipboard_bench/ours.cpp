// Our side: the clipboard history on a store in its folder. The corpus is
// written straight to the tree (items and hash entries, one flush at the
// end), then the index is rebuilt as at start-up; every operation after
// that is the program's own.
#include <fmt/format.h>

#include <chrono>

#include "clipboard/clipboard_history.hpp"
#include "db/database.hpp"
#include "history.hpp"
#include "records/kit.hpp"

namespace cbench {
namespace {

using mq::records::ClipboardItem;

// Turns a failed result into a BenchError, which ends the run. It accepts any result type that
// tests as a bool and whose error is a string or has to_string().
template <class R>
void check(const R& result, std::string_view what) {
  if (result) return;
  // The decay strips the reference that error() may return. The branch not taken is discarded at
  // compile time, so a string error needs no to_string().
  if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, std::string>) {
    throw BenchError(fmt::format("{}: {}", what, result.error()));
  } else {
    throw BenchError(fmt::format("{}: {}", what, result.error().to_string()));
  }
}

class Ours : public History {
 public:
  explicit Ours(const std::filesystem::path& folder) {
    auto store = vellum::Db::open(folder / "store");
    if (!store) throw BenchError("open: " + store.error().to_string());
    db_ = std::make_shared<mq::db::Database>(std::move(store).value(), nullptr);
  }

  std::string_view name() const override { return "ours"; }

  void load(const std::vector<ClipboardItem>& items) override {
    vellum::Tree& tree = db_->store();
    const auto start = std::chrono::steady_clock::now();
    // Taken by value because the hash has to be filled in before the item is serialised; the
    // stored JSON then carries it.
    for (ClipboardItem item : items) {
      item.hash = mq::db::content_hash(item.value);
      check(tree.insert(mq::db::keys::clipboard_item(item.id), mq::records::write_json(item)), "insert");
      // The second entry leads from the content hash back to the item's id.
      check(tree.insert(mq::db::keys::clipboard_hash(item.hash), item.id), "insert");
    }
    check(tree.flush(), "flush");
    const auto stored = std::chrono::steady_clock::now();
    // The inserts above went to the tree directly, past the Database, so this rebuild is what
    // makes them searchable. It has to follow the last insert.
    check(db_->clipboard_index().rebuild(tree), "rebuild");
    fmt::print(stderr, "# ours {} items: stored in {:.1f} s, index rebuilt in {:.1f} s\n", items.size(),
               std::chrono::duration<double>(stored - start).count(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - stored).count());
  }

  std::vector<ClipboardItem> search(std::string_view query, std::uint64_t limit) override {
    return db_->search_clipboard_history(query, limit, 0);
  }

  std::vector<ClipboardItem> page(std::uint64_t limit, std::uint64_t offset) override {
    return db_->get_clipboard_history(limit, offset, std::nullopt, false);
  }

  std::uint64_t count(std::optional<mq::records::ClipboardGroup> group, bool favorites,
                      std::string_view query) override {
    // An empty query means no text condition, which is passed on as nullopt rather than as an
    // empty search term.
    return db_->get_clipboard_count(group, favorites, query.empty() ? std::nullopt : std::optional(query));
  }

  // Unlike load, this goes through the Database, so the measured time is that of its full insert
  // path.
  void insert(const ClipboardItem& item) override { check(db_->insert_clipboard_item(item), "insert"); }

 private:
  std::shared_ptr<mq::db::Database> db_;
};

}  // namespace

std::unique_ptr<History> open_ours(const std::filesystem::path& folder) { return std::make_unique<Ours>(folder); }

}  // namespace cbench

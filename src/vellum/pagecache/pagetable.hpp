// The page table: page id -> the page's current, immutable Page record.
//
// A two-level radix of atomic pointers: a top array of 2^19 entries,
// allocated when the table is made, each null or pointing at a leaf of 2^18
// page slots, allocated on first use of an id in its range. Both come from
// the allocator already zeroed (fresh pages of the system's, for sizes this
// large), so making a table or a leaf neither writes 6 MiB of nulls nor
// makes resident the parts of them that no id uses. Page id `pid`
// lives in leaf pid >> 18 at slot pid & 0x3FFFF; ids run up to 2^37 - 1.
//
// Nothing is changed in place. A writer builds a new Page and swaps it into
// the slot with one compare-and-swap against the record it read; the record
// it replaced is retired through the epoch guard and destroyed once no thread
// pinned at that moment can still hold it. Once a slot holds a record it
// never becomes null again, and leaves are freed only with the table.
//
// Page states: never used (null) -> a record with no fragments and no update
// (a fresh allocation) -> records with a base fragment and zero or more links,
// each either resident (update present) or paged out (update absent), or
// freed (update Free with the Free message's one fragment).
//
// Thread-safety: any thread may traverse, load and swap any slot at any time,
// without locks, holding a pinned epoch guard for as long as it uses what it
// loaded (a PageView is valid only while its guard stays pinned). Slot loads,
// swaps and installs are sequentially consistent, as the reclamation scheme
// asks. The table itself is destroyed by its single owner when no other
// thread uses it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "vellum/ebr.hpp"
#include "vellum/meta.hpp"
#include "vellum/node.hpp"
#include "vellum/page_id.hpp"
#include "vellum/disk_pointer.hpp"

namespace vellum {

constexpr PageId META_PID = 0;
constexpr PageId COUNTER_PID = 1;
// Never a page: the id that batch-manifest messages carry.
constexpr PageId BATCH_MANIFEST_PID = UINT64_MAX - 666;
constexpr unsigned MAX_PID_BITS = 37;

// One fragment of a page on disk.
struct CacheInfo {
  uint64_t ts;        // the page's logical update counter when it was written
  Lsn lsn;
  DiskPtr pointer;
  uint64_t log_size;  // bytes of its message in the log

  friend bool operator==(const CacheInfo&, const CacheInfo&) = default;
};

// A page's materialised state. Link appears only as a decoded fragment
// during a read, never as the state of a published record.
class Update {
 public:
  enum class Kind { Link, Node, Free, Counter, Meta };

  static Update link(Link link) { return Update(std::move(link)); }
  static Update node(Node node) { return Update(std::move(node)); }
  static Update free() { return Update(Free{}); }
  static Update counter(uint64_t value) { return Update(value); }
  static Update meta(Meta meta) { return Update(std::move(meta)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_free() const { return kind() == Kind::Free; }

  // Each states what the caller relies on, and stops the process when the
  // update is of another kind.
  const Node& as_node() const;
  Node& as_node_mut();
  const Link& as_link() const;
  const Meta& as_meta() const;
  uint64_t as_counter() const;

  friend bool operator==(const Update&, const Update&) = default;

 private:
  struct Free {
    friend bool operator==(const Free&, const Free&) = default;
  };
  using Variant = std::variant<Link, Node, Free, uint64_t, Meta>;
  template <class T>
  explicit Update(T value) : v_(std::move(value)) {}
  friend std::string debug_string(const Update& update);
  Variant v_;
};

// A page's fragments, oldest first, with the sum of their log sizes kept
// beside them. The cache charges a page that sum on every read, and adding it
// up there would chase the list's heap buffer on the hottest path.
class Fragments {
 public:
  using const_iterator = std::vector<CacheInfo>::const_iterator;

  Fragments() = default;
  Fragments(std::initializer_list<CacheInfo> infos) : infos_(infos) { total_ = sum(); }
  Fragments& operator=(std::initializer_list<CacheInfo> infos) {
    infos_ = infos;
    total_ = sum();
    return *this;
  }

  void push_back(const CacheInfo& info) {
    infos_.push_back(info);
    total_ += info.log_size;
  }
  // Becomes `older`'s fragments followed by `newest`, in one allocation.
  void assign_with(const Fragments& older, const CacheInfo& newest) {
    infos_.clear();
    infos_.reserve(older.size() + 1);
    infos_.insert(infos_.end(), older.begin(), older.end());
    infos_.push_back(newest);
    total_ = older.total_ + newest.log_size;
  }

  uint64_t total_log_size() const { return total_; }
  size_t size() const { return infos_.size(); }
  bool empty() const { return infos_.empty(); }
  const CacheInfo* data() const { return infos_.data(); }
  const_iterator begin() const { return infos_.begin(); }
  const_iterator end() const { return infos_.end(); }
  const CacheInfo& front() const { return infos_.front(); }
  const CacheInfo& back() const { return infos_.back(); }
  const CacheInfo& operator[](size_t i) const { return infos_[i]; }
  const CacheInfo& at(size_t i) const { return infos_.at(i); }

  friend bool operator==(const Fragments& a, const Fragments& b) { return a.infos_ == b.infos_; }

 private:
  uint64_t sum() const {
    uint64_t total = 0;
    for (const auto& info : infos_) total += info.log_size;
    return total;
  }
  std::vector<CacheInfo> infos_;
  uint64_t total_ = 0;
};

// One published state of a page.
struct Page {
  std::optional<Update> update;  // absent while paged out
  Fragments cache_infos;         // oldest first: the base, then links

  // The ts of the newest fragment, 0 without fragments.
  uint64_t ts() const { return cache_infos.empty() ? 0 : cache_infos.back().ts; }
  // What the cache charges the page: the log bytes of all its fragments.
  uint64_t total_log_size() const { return cache_infos.total_log_size(); }
};

class PageSlot;

// A reader's view of a page: the record it loaded and the slot it came from.
// Valid while the guard it was loaded under stays pinned.
struct PageView {
  const Page* read;
  PageSlot* entry;

  const Page& operator*() const { return *read; }
  const Page* operator->() const { return read; }

  // The update, which must be present and of the named kind.
  const Node& as_node() const;
  const Meta& as_meta() const;
  uint64_t as_counter() const;
};

// A lost compare-and-swap: the record actually present, and the new record
// handed back to its owner.
struct CasLost {
  PageView current;
  std::unique_ptr<Page> fresh;
};

class PageSlot {
 public:
  // The current record, or nothing for a never-used id.
  std::optional<PageView> load(const ebr::Guard& guard);

  // Publishes `fresh` in place of `expected` (a record loaded from this
  // slot) and retires `expected` through the guard: destroyed once no thread
  // pinned now is still pinned, or at once for an unprotected guard.
  base::Result<PageView, CasLost> cas(const Page* expected, std::unique_ptr<Page> fresh, const ebr::Guard& guard);

  // Publishes the first record of a never-used id.
  PageView install(std::unique_ptr<Page> first, const ebr::Guard& guard);

 private:
  friend class PageTable;
  std::atomic<Page*> ptr_{nullptr};
};

// The table's arrays are made of zeroed memory: all-zero bytes must be a
// null slot and a null leaf pointer.
static_assert(sizeof(PageSlot) == sizeof(Page*) && std::is_trivially_destructible_v<PageSlot>);
static_assert(std::atomic<Page*>::is_always_lock_free && std::atomic<PageSlot*>::is_always_lock_free);

class PageTable {
 public:
  static constexpr unsigned kLeafBits = 18;
  static constexpr size_t kLeafSlots = size_t{1} << kLeafBits;
  static constexpr size_t kTopEntries = size_t{1} << (MAX_PID_BITS - kLeafBits);

  PageTable();
  // Destroys every record and leaf; no other thread may use the table.
  ~PageTable();
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  // The slot of `pid`, making its leaf on first use. An id of 2^37 or more
  // stops the process: ids come only from the allocator and snapshots.
  PageSlot& traverse(PageId pid, const ebr::Guard& guard);

 private:
  struct FreeZeroed {
    void operator()(void* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::atomic<PageSlot*>[], FreeZeroed> top_;  // each null or a leaf of kLeafSlots
};

// Page { update: Some(Counter(3)), cache_infos: [CacheInfo { ts: 1, lsn: 0,
// pointer: Inline(0), log_size: 20 }] }, and so on.
std::string debug_string(const CacheInfo& info);
std::string debug_string(const Update& update);
std::string debug_string(const Page& page);
std::string debug_string(const PageView& view);

}  // namespace vellum

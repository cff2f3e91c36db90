/*
 * Resolves a page id to its slot, and swaps heap-allocated records in and out of that slot by
 * atomic pointer. A writer goes through traverse to a PageSlot, loads a PageView, and hands cas
 * the record it read together with a replacement. A slot owns the record it points at until cas
 * passes that record to the epoch guard or the table's destructor deletes it. The typed accessors
 * and debug texts read the loaded record, and a mismatched kind stops the process with the value's
 * text in the message.
 */
#include "vellum/pagecache/pagetable.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <new>

#include "vellum/invariant.hpp"

namespace vellum {
namespace {

// Keeps pid >> 18 inside the top array: the largest id, 2^37 - 1, gives entry 2^19 - 1, which is
// the last one.
constexpr PageId kMaxPid = (PageId{1} << MAX_PID_BITS) - 1;

[[noreturn]] void wrong_kind(std::string_view call, std::string_view text) {
  ::vellum::invariant_failure(fmt::format("called {}{}", call, text), __FILE__, __LINE__);
}

// A paged-out record has no update and prints as None.
std::string debug_string(const std::optional<Update>& update) {
  return update ? fmt::format("Some({})", debug_string(*update)) : "None";
}

}  // namespace

// ---- Update

const Node& Update::as_node() const {
  if (const auto* node = std::get_if<Node>(&v_)) return *node;
  wrong_kind("as_node on non-Node: ", debug_string(*this));
}

Node& Update::as_node_mut() {
  if (auto* node = std::get_if<Node>(&v_)) return *node;
  wrong_kind("as_node_mut on non-Node: ", debug_string(*this));
}

const Link& Update::as_link() const {
  if (const auto* link = std::get_if<Link>(&v_)) return *link;
  wrong_kind("as_link on non-Link: ", debug_string(*this));
}

const Meta& Update::as_meta() const {
  if (const auto* meta = std::get_if<Meta>(&v_)) return *meta;
  wrong_kind("as_meta on ", debug_string(*this));
}

uint64_t Update::as_counter() const {
  if (const auto* counter = std::get_if<uint64_t>(&v_)) return *counter;
  wrong_kind("as_counter on ", debug_string(*this));
}

// ---- PageView

const Node& PageView::as_node() const {
  // Tested before the dereference because reading an empty optional is undefined; a paged-out page
  // stops here with None as its text.
  if (!read->update) wrong_kind("as_node on non-Node: ", "None");
  return read->update->as_node();
}

const Meta& PageView::as_meta() const {
  if (!read->update) wrong_kind("as_meta on ", "None");
  return read->update->as_meta();
}

uint64_t PageView::as_counter() const {
  if (!read->update) wrong_kind("as_counter on ", "None");
  return read->update->as_counter();
}

// ---- PageSlot

std::optional<PageView> PageSlot::load(const ebr::Guard&) {
  Page* page = ptr_.load(std::memory_order_seq_cst);
  if (page == nullptr) return std::nullopt;
  return PageView{page, this};
}

base::Result<PageView, CasLost> PageSlot::cas(const Page* expected, std::unique_ptr<Page> fresh,
                                              const ebr::Guard& guard) {
  VELLUM_CHECK(expected != nullptr, "compare-and-swap of a never-used page slot; install its first record instead");
  // compare_exchange_strong needs a non-const Page* that it can overwrite: after a failure
  // `current` holds the record found in the slot, after a success it still equals `expected`.
  Page* current = const_cast<Page*>(expected);
  if (ptr_.compare_exchange_strong(current, fresh.get(), std::memory_order_seq_cst)) {
    // Retired only after the swap, so no later load of the slot can reach it; readers already
    // holding it are covered by their pinned guards.
    guard.defer_destroy(current);
    return PageView{fresh.release(), this};
  }
  // The exchange only borrowed the pointer through get(), so on a loss `fresh` still owns the new
  // record and can go back to the caller for another try.
  return base::unexpected(CasLost{PageView{current, this}, std::move(fresh)});
}

PageView PageSlot::install(std::unique_ptr<Page> first, const ebr::Guard&) {
  Page* previous = ptr_.exchange(first.get(), std::memory_order_seq_cst);
  VELLUM_CHECK(previous == nullptr, "installed a first page record over an existing one");
  return PageView{first.release(), this};
}

// ---- PageTable

namespace {

// `count` objects of T in zeroed memory (see the table's header), or a stop
// when the memory cannot be had, as for any other allocation of the store.
template <class T>
T* zeroed_array(size_t count) {
  // No constructor runs: the zero bytes themselves serve as null pointers. Memory obtained here
  // must be released with std::free, not delete.
  void* memory = std::calloc(count, sizeof(T));
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<T*>(memory);
}

}  // namespace

PageTable::PageTable() : top_(zeroed_array<std::atomic<PageSlot*>>(kTopEntries)) {}

PageTable::~PageTable() {
  // Every entry and every slot, not only a dense run from 0: a table whose
  // ids have gaps must not leak what lies past the first gap.
  for (size_t i = 0; i < kTopEntries; ++i) {
    PageSlot* leaf = top_[i].load(std::memory_order_acquire);
    if (leaf == nullptr) continue;
    // Deleting null does nothing, so never-used slots need no test. Records replaced earlier are
    // no longer in any slot and belong to the epoch guard.
    for (size_t s = 0; s < kLeafSlots; ++s) delete leaf[s].ptr_.load(std::memory_order_seq_cst);
    std::free(leaf);
  }
}

PageSlot& PageTable::traverse(PageId pid, const ebr::Guard&) {
  if (pid > kMaxPid) [[unlikely]] {
    invariant_failure(fmt::format("trying to access key of {}, which is higher than 2 ^ {}", pid, MAX_PID_BITS),
                      __FILE__, __LINE__);
  }
  // Id 262147 is 2^18 + 3, so it uses top entry 1 and slot 3 of that leaf.
  auto& entry = top_[pid >> kLeafBits];
  PageSlot* leaf = entry.load(std::memory_order_acquire);
  if (leaf == nullptr) {
    auto* made = zeroed_array<PageSlot>(kLeafSlots);
    // Release publishes the leaf's zeroed slots to threads that load the entry with acquire. On
    // failure `leaf` receives the winner's pointer, and that read needs acquire too because the
    // slot is used right after.
    if (entry.compare_exchange_strong(leaf, made, std::memory_order_release, std::memory_order_acquire)) {
      leaf = made;
    } else {
      std::free(made);  // another thread's leaf won; nobody saw ours
    }
  }
  return leaf[pid & (kLeafSlots - 1)];
}

// ---- Debug texts

std::string debug_string(const CacheInfo& info) {
  return fmt::format("CacheInfo {{ ts: {}, lsn: {}, pointer: {}, log_size: {} }}", info.ts, info.lsn,
                     debug_string(info.pointer), info.log_size);
}

std::string debug_string(const Update& update) {
  // kind() is the variant's index cast to the enum, so the enumerators must stay in the order of
  // the variant's alternatives, or std::get here would throw.
  switch (update.kind()) {
    case Update::Kind::Link: return fmt::format("Link({})", debug_string(std::get<Link>(update.v_)));
    case Update::Kind::Node: return fmt::format("Node({})", debug_string(std::get<Node>(update.v_)));
    case Update::Kind::Free: return "Free";
    case Update::Kind::Counter: return fmt::format("Counter({})", std::get<uint64_t>(update.v_));
    case Update::Kind::Meta: return fmt::format("Meta({})", debug_string(std::get<Meta>(update.v_)));
  }
  return {};
}

std::string debug_string(const Page& page) {
  std::string infos;
  for (const auto& info : page.cache_infos) {
    if (!infos.empty()) infos += ", ";
    infos += debug_string(info);
  }
  return fmt::format("Page {{ update: {}, cache_infos: [{}] }}", debug_string(page.update), infos);
}

std::string debug_string(const PageView& view) {
  return fmt::format("PageView {{ read: {}, entry: {} }}", debug_string(*view.read),
                     fmt::ptr(static_cast<const void*>(view.entry)));
}

}  // namespace vellum

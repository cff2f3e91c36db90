// The library's records as last read from the store, decoded and shared, so
// that walks over a large library (the trigger rebuild after every change,
// the searches, the listings, the backup) neither read nor parse every record
// again.
//
// Only keys under the library's prefixes ("group_root_id_", "group_id_",
// "snippet_id_", "file_id_") are kept, each with the record type it was read
// as; absent keys and texts that do not read are not kept, so they are read
// (and fail) again every time.
//
// Coherence: the handle sends every store write through a tree that forgets
// the written key here once the write has returned, whatever its outcome
// (observe()). A kept record is therefore always the decoded form of what
// the store holds, as long as nothing writes to the store behind the
// handle's back. A reader that misses reads the store and installs what it
// read only if no library key was forgotten since it started (the
// generation), so a read that raced a write never installs the older value.
//
// The cache also notes which library keys were written, for the one reader
// that keeps results derived from records between calls (the trigger
// rebuild, which redoes only what those keys touch): take_changes.
//
// Thread-safety: every member may be called from any thread at once; one
// mutex guards the map and the changes and is held only for a lookup, an
// insert or an erase, never across a store call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "records/library.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {

class RecordCache {
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };

 public:
  // The library keys written between two calls of take_changes. Past
  // kMaxChanges keys they are no longer listed and `all` is set: every key
  // counts as changed.
  class Changes {
   public:
    static constexpr std::size_t kMaxChanges = 4096;

    bool all() const { return all_; }
    bool contains(std::string_view key) const {
      if (all_) return true;
      // A single change touches a few keys: comparing them is cheaper than
      // hashing the key asked about.
      if (indexed_.empty()) return std::find(few_.begin(), few_.end(), key) != few_.end();
      return indexed_.contains(key);
    }
    void add(std::string_view key);

   private:
    static constexpr std::size_t kFew = 16;
    // The keys while there are up to kFew; past that, all of them indexed.
    std::vector<std::string> few_;
    std::unordered_set<std::string, KeyHash, std::equal_to<>> indexed_;
    bool all_ = false;
  };

  // Whether records under `key` are kept.
  static bool holds(std::string_view key);

  // The record kept under `key` as type R, or null.
  template <class R>
  std::shared_ptr<const R> find(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(key);
    if (it == records_.end()) return nullptr;
    const auto* kept = std::get_if<std::shared_ptr<const R>>(&it->second);
    return kept ? *kept : nullptr;
  }

  // Calls fn(index, record) for each key of `keys` (a sequence of texts)
  // with the record kept under it as type R, or null, all under one hold of
  // the lock: lookups that need not wait for one another's memory reads.
  // `fn` must not call the cache.
  template <class R, class Keys, class Fn>
  void find_each(const Keys& keys, Fn&& fn) const {
    constexpr std::size_t kPerHold = 256;  // so writers never wait long
    const std::size_t count = std::size(keys);
    for (std::size_t start = 0; start < count; start += kPerHold) {
      std::lock_guard lock(mutex_);
      for (std::size_t i = start; i < std::min(count, start + kPerHold); ++i) {
        const auto it = records_.find(std::string_view(keys[i]));
        const auto* kept = it == records_.end() ? nullptr : std::get_if<std::shared_ptr<const R>>(&it->second);
        fn(i, kept ? kept->get() : nullptr);
      }
    }
  }

  // Counts the keys forgotten so far; read it before reading the store.
  std::uint64_t generation() const;

  // Keeps `record` as what the store holds under `key` if generation() is
  // still `expected`: the generation read before reading the record from the
  // store (no write since), or the one before writing it plus one (no write
  // but that one).
  template <class R>
  void install(std::string_view key, std::shared_ptr<const R> record, std::uint64_t expected) {
    if (!holds(key)) return;
    std::lock_guard lock(mutex_);
    if (generation_ != expected) return;
    records_.insert_or_assign(std::string(key), Record(std::move(record)));
  }

  // Drops what is kept under `key` and notes the key as changed; called
  // after every write to it.
  void forget(std::string_view key);

  // The keys forgotten since the last call (all of them since the cache was
  // made, at the first call).
  Changes take_changes();

  // A handle on `inner` whose inserts and removals forget their key in
  // `cache` once they have returned. Reads, scans and flushes pass through.
  static vellum::Db observe(vellum::Db inner, std::shared_ptr<RecordCache> cache);

 private:
  using Record = std::variant<std::shared_ptr<const records::Group>, std::shared_ptr<const records::Snippet>,
                              std::shared_ptr<const records::File>>;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Record, KeyHash, std::equal_to<>> records_;
  std::uint64_t generation_ = 0;
  Changes changes_;
};

}  // namespace mq::db

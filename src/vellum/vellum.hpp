// The store's public face: open a folder, then insert, get, remove, scan by
// key prefix and flush on its default tree.
//
// Writes land in memory and become durable on Tree::flush or the background
// flusher's next pass. Keys and values are byte strings; results are IVecs
// that share their bytes with the tree where they can.
//
// Thread-safety: Db, Tree and Iter are handles. Any number of threads may call
// the operations of one Tree (or Db) at once; copies of a handle share the
// tree. An Iter belongs to one thread at a time; it keeps its tree alive.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/ivec.hpp"

namespace vellum {

using KeyValue = std::pair<IVec, IVec>;

// One step of a prefix scan: the next entry, std::nullopt at the end, or an
// error. An error ends one step only; calling next again goes on from the
// last entry returned.
class Iter {
 public:
  class Source {
   public:
    virtual ~Source() = default;
    virtual StoreResult<std::optional<KeyValue>> next() = 0;
  };

  explicit Iter(std::unique_ptr<Source> source) : source_(std::move(source)) {}
  StoreResult<std::optional<KeyValue>> next() { return source_->next(); }

 private:
  std::unique_ptr<Source> source_;
};

class Tree {
 public:
  // What a tree implementation provides; Tree adds the conversions.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual StoreResult<std::optional<IVec>> insert(Bytes key, IVec value) = 0;
    virtual StoreResult<std::optional<IVec>> get(Bytes key) = 0;
    virtual StoreResult<std::optional<IVec>> remove(Bytes key) = 0;
    virtual Iter scan_prefix(Bytes prefix, std::shared_ptr<Backend> self) = 0;
    virtual StoreResult<uint64_t> flush() = 0;
  };

  explicit Tree(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  // Sets key to value; returns the previous value, if any.
  StoreResult<std::optional<IVec>> insert(Bytes key, Bytes value) { return backend_->insert(key, IVec(value)); }
  StoreResult<std::optional<IVec>> insert(Bytes key, std::vector<uint8_t>&& value) {
    IVec v{Bytes(value)};
    value = {};
    return backend_->insert(key, std::move(v));
  }
  StoreResult<std::optional<IVec>> insert(std::string_view key, std::string_view value) {
    return insert(IVec::as_bytes(key), IVec::as_bytes(value));
  }

  StoreResult<std::optional<IVec>> get(Bytes key) const { return backend_->get(key); }
  StoreResult<std::optional<IVec>> get(std::string_view key) const { return get(IVec::as_bytes(key)); }

  // Removes key; returns the removed value, if any.
  StoreResult<std::optional<IVec>> remove(Bytes key) { return backend_->remove(key); }
  StoreResult<std::optional<IVec>> remove(const IVec& key) { return backend_->remove(key.as_slice()); }
  StoreResult<std::optional<IVec>> remove(std::string_view key) { return remove(IVec::as_bytes(key)); }

  // The entries whose keys begin with prefix, in ascending byte order. Reads
  // nothing until the first Iter::next.
  Iter scan_prefix(Bytes prefix) const { return backend_->scan_prefix(prefix, backend_); }
  Iter scan_prefix(std::string_view prefix) const { return scan_prefix(IVec::as_bytes(prefix)); }

  // Makes every write made so far durable; returns the number of log bytes
  // this call made durable (0 when nothing was pending).
  StoreResult<uint64_t> flush() { return backend_->flush(); }

 protected:
  std::shared_ptr<Backend> backend_;
};

// An open store; its tree operations act on the default tree. There is no
// close: the store flushes, stops and closes its folder as the last handle
// to it (a Db, Tree or Iter) goes, after which the folder can be opened
// again.
class Db : public Tree {
 public:
  // Opens (creating when needed) the store folder at path with the default
  // settings: recovers what was durable, and flushes every 500 ms.
  static StoreResult<Db> open(const std::filesystem::path& path);

  // `store`: what else the store keeps alive while this handle lives.
  explicit Db(std::shared_ptr<Backend> default_tree, std::shared_ptr<const void> store = nullptr)
      : Tree(std::move(default_tree)), store_(std::move(store)) {}

 private:
  std::shared_ptr<const void> store_;
};

}  // namespace vellum

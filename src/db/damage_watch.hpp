// Damage met while the program runs: the first Corruption any operation of
// a store handle reports.
//
// A store can open and still hold damage that only a later read meets (a
// page whose bytes on disk no longer pass their checksum). Every such read
// keeps failing with its error; what the program can do is repair the store
// at the next start. The watch sits between the handle and the store, looks
// at every result (inserts, reads, removals, each step of a scan, flushes)
// and hands the first Corruption to the handler once. It neither changes a result nor writes anything itself.
//
// Thread-safety: every member may be called from any thread at once. The
// handler runs on the thread whose operation met the damage, outside the
// watch's lock, exactly once: when the damage came before the handler was
// set, set_handler calls it at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "vellum/vellum.hpp"

namespace mq::db {

class DamageWatch {
 public:
  using Handler = std::function<void(const vellum::StoreError& first)>;

  // The handler of the first damage; set once.
  void set_handler(Handler handler);

  // Looks at an operation's error: the first Corruption goes to the handler.
  void note(const vellum::StoreError& error);

  // A handle on `inner` whose every result `watch` looks at first.
  static vellum::Db watch(vellum::Db inner, std::shared_ptr<DamageWatch> watch);

 private:
  std::mutex mutex_;
  std::optional<vellum::StoreError> first_;
  Handler handler_;
  bool told_ = false;
};

}  // namespace mq::db

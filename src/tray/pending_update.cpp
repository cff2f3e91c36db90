/*
 * Keeps one optional update record for the whole process behind a shared mutex; readers get a copy
 * made under the shared lock, and writers take it exclusively.
 */
#include "tray/pending_update.hpp"

#include <mutex>
#include <shared_mutex>

namespace mq::tray {
namespace {

struct Slot {
  std::shared_mutex lock;
  std::optional<PendingUpdate> record;
};

// Created on first use, which C++ makes safe even when threads race to it.
Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

std::optional<PendingUpdate> get_pending_update() {
  std::shared_lock lock(slot().lock);
  return slot().record;
}

void clear_pending_update() {
  std::unique_lock lock(slot().lock);
  slot().record.reset();
}

void set_pending_update(std::string version) {
  std::unique_lock lock(slot().lock);
  slot().record = PendingUpdate{std::move(version), false};
}

void mark_update_downloaded() {
  std::unique_lock lock(slot().lock);
  if (slot().record) slot().record->downloaded = true;
}

}  // namespace mq::tray

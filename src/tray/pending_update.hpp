// The update the tray's update flow has found and not yet installed: absent
// at start, never written to disk. The tray tasks write it; the tray menu
// reads it to choose its update item (the check item, the check item with
// the install label, or the install item once downloaded). The update
// commands of the front end never touch it.
//
// Thread-safety: one process-wide reader-writer lock, held only for a copy
// or an assignment; every function may be called from any thread.
#pragma once

#include <optional>
#include <string>

#include "tray/menu.hpp"  // PendingUpdate

namespace mq::tray {

std::optional<PendingUpdate> get_pending_update();
void clear_pending_update();
// {version, not downloaded}, replacing any earlier record.
void set_pending_update(std::string version);
// Marks the record downloaded; nothing when there is none.
void mark_update_downloaded();

}  // namespace mq::tray

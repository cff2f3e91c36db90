// Which application is in the foreground, and is it this program? The
// questions that focus return, the own-window check of the expansion engine
// and the groups' application rules ask of the window-information facility.
//
// Every call asks the facility afresh (see platform/foreground_window.hpp).
// A facility failure is logged as a warning, once per call, and answers "no
// foreground application known": none, or false.
//
// The own-window rule (`is_self_window`), first test that holds: the
// process is this one; the lower-cased name contains "mirabelquill" or
// "radi dizediru"; the lower-cased executable name or path contains
// "mirabelquill". Plain substrings, full Unicode lower-casing, the window
// title plays no part: a program installed under a folder named after the
// product counts as ours too. The unidentified record (process id 0, empty
// texts) is not ours.
//
// `is_active_app_listed` takes a group's list of applications (paths as the
// application picker gives them, or names) and answers whether the
// foreground application is one of them. Per entry, in list order, the first
// test that holds answers true: the path contains the entry, or the entry
// contains the path (both exact, case kept); the entry equals the name, or
// the executable name, with ASCII letters compared without case. An empty
// entry and an unknown (empty) path take part in no test: "contains the
// empty text" would make every application listed.
//
// Thread-safety: no state of their own; any thread may call them, as the
// facility allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foreground_window.hpp"

namespace mq::foreground_window {

using platform::ActiveWindow;

std::optional<ActiveWindow> get_active_window(platform::ForegroundWindow& facility);

bool is_self_window(const ActiveWindow& window);

// As get_active_window, but none for a window of this program ("[Window]
// Skipped self window: pid=.., name='..'", debug). The unidentified record
// comes back as it is.
std::optional<ActiveWindow> get_active_window_excluding_self(platform::ForegroundWindow& facility);

// Whether the foreground window belongs to `process_id`; this program's
// windows included.
bool is_active_window_pid(platform::ForegroundWindow& facility, std::uint32_t process_id);

// Whether a foreground window is this program's; false when none is known.
bool is_own_app_active(platform::ForegroundWindow& facility);

// Whether the foreground application is one of `apps` (see the file
// comment); false when none is known or the list is empty.
bool is_active_app_listed(platform::ForegroundWindow& facility, const std::vector<std::string>& apps);

}  // namespace mq::foreground_window

// The front end's update commands: check_for_update, download_update,
// download_and_install_update (asynchronous), get_current_version and
// restart_app (synchronous).
//
// Each download starts with a check of its own; "NO_UPDATE_AVAILABLE" when
// it finds nothing newer. While a package arrives, "selfupdate-progress"
// goes to every window after each chunk with {"data": received / declared
// length} (null when that is not finite), and no event at all when the
// server declared no length. Errors of the updater reach the front end as
// their own text. These commands never touch the tray's pending update.
//
// Thread-safety: calls may run at once; each has its own updater and
// counter.
#pragma once

#include <functional>
#include <string_view>

#include "commands/command.hpp"
#include "shell/bridge.hpp"
#include "updater/updater.hpp"

namespace mq::commands {

inline constexpr std::string_view kNoUpdateAvailable = "NO_UPDATE_AVAILABLE";

// [available, version, notes]: [true, v, notes or ""] or [false, "", ""].
CommandResult check_for_update(const updater::UpdaterFactory& make_updater);

// The verified package as a JSON array of byte values.
CommandResult download_update(const updater::UpdaterFactory& make_updater, shell::EventSink& events);

// null, when installing returns without ending the process.
CommandResult download_and_install_update(const updater::UpdaterFactory& make_updater, shell::EventSink& events);

// The running version as a JSON string.
CommandResult get_current_version(std::string_view version);

// Logs "Restarting application..." and calls `restart`, which does not
// return in the program.
void restart_app(const std::function<void()>& restart);

}  // namespace mq::commands

// Opening the store at start-up, salvaging a damaged one, and readying a
// store for use.
//
// init_database is setup's first step: it logs the path report, opens the
// store in the database folder and readies it. When the store refuses to
// open because it is damaged (Corruption), the program does not leave the
// user locked out: the folder is moved aside to a sibling named with the
// local time ("db.damaged-YYYYMMDD-HHMMSS", "-2", "-3", ... when that name is
// taken; never overwritten, never deleted by the program), everything it
// still holds is salvaged into a fresh folder under the old name, and that
// is opened; the notice says what was kept and where the damaged copy is.
// Nothing is moved for any other failure (another process holding the
// folder, say).
//
// Damage met later, by an operation of the running program, is noted in the
// marker beside the folder (damage_marker.hpp; setup writes it once and
// tells the user). The next start that finds a marker naming this very
// folder reads every entry of the store before it readies it, and when that
// meets Corruption it closes the store and moves it aside and salvages it
// just as above; when everything reads, or the marker names a folder since
// replaced, the marker goes and the store is used as it is. The marker goes
// once the salvaged store is open. A store that cannot be opened, or a salvage that fails
// (both folders are then left as they are), ends the process: three error
// lines, then the panic "Failed to initialize database: <error>", with the
// salvage's own error after the open's.
//
// An intact store costs nothing extra: the folder is read beyond the open
// only when the open failed or a marker names it.
//
// Readying a store: the settings are loaded (the account type; "local" when
// they cannot be read), the account type becomes the store's user id, and
// that account's root group is made when it is missing. reset_app readies the
// fresh store it opens the same way.
//
// Thread-safety: call from one thread at a time per store folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "db/database.hpp"
#include "records/status.hpp"

namespace mq::setup {

struct OpenedStore {
  std::shared_ptr<db::Database> store;
  std::optional<records::StoreNotice> notice;  // set when the store was salvaged
};

OpenedStore init_database();

// Opens the store in `folder` and readies it, with setup's log lines.
db::DbResult<std::shared_ptr<db::Database>> open_store(const std::string& folder);

// open_store, and on Corruption, at the open or at the check a marker asks
// for, the move aside and the salvage described above, with `now` naming the
// damaged copy. The error is the text that
// follows "Failed to initialize database: ".
base::Result<OpenedStore, std::string> open_or_salvage(const std::string& folder,
                                                      std::chrono::system_clock::time_point now);

// The first free name "<folder>.damaged-YYYYMMDD-HHMMSS[-N]" beside `folder`,
// in local time.
std::filesystem::path damaged_name(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

// `mirabelquill --salvage-store FROM TO`: salvages by hand, printing the
// report to standard output (errors to standard error); the exit code.
int salvage_store_by_hand(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mq::setup

// The installed-applications list the front end picks from, held at three
// levels: in memory for the life of the process, on disk in "app_cache.json"
// (accepted when at most 86,400 s old), and a rescan on a thread of its own
// at start-up and whenever the front end asks for one.
//
// Reading never waits for a rescan: with nothing in memory the list comes
// from the disk copy, else it is empty until the first rescan has stored
// its result (an empty answer is neither kept nor saved). A rescan replaces
// the list in memory and on disk only when it succeeds.
//
// Icons travel inline as data URLs: the listing's PNG, or, when it cannot
// render one, the icon file's own bytes typed by its extension (".png",
// ".ico", ".icns", lower case) or by a PNG signature.
//
// Thread-safety: every member may be called from any thread. Two locks, never
// held together: the listing's reader-writer lock (written for a whole
// rescan, read while the entries are made) and the list's mutex (held only
// to copy a list in or out). The disk copy is read and written outside both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "applications/listing.hpp"
#include "records/applications.hpp"

namespace mq::applications {

inline constexpr std::uint64_t kDiskCacheMaxAge = 86'400;

// Whole seconds since 1970, 0 for an earlier clock.
std::uint64_t unix_seconds_now();

class AppList : public std::enable_shared_from_this<AppList> {
 public:
  // `cache_file`: "app_cache.json" in the application data folder.
  static std::shared_ptr<AppList> create(std::unique_ptr<AppListing> listing, std::filesystem::path cache_file,
                                         std::function<std::uint64_t()> now = unix_seconds_now);

  // Start-up: the disk copy into memory when there is a fresh one, then a
  // rescan in the background.
  void init();

  // The list in memory, else the disk copy (then kept in memory), else [].
  std::vector<records::AppEntry> get();

  // Starts a rescan on a detached thread of its own and returns.
  void refresh_in_background();

  // The entries of the listing's last rescan, icons made.
  std::vector<records::AppEntry> entries() const;

  std::optional<std::vector<records::AppEntry>> load_disk_cache() const;
  void save_disk_cache(const std::vector<records::AppEntry>& apps) const;

  // Rescans finished so far (successful or not); for tests.
  std::uint64_t refreshes_finished() const;
  void wait_for_refreshes(std::uint64_t count) const;

 private:
  AppList(std::unique_ptr<AppListing> listing, std::filesystem::path cache_file,
          std::function<std::uint64_t()> now);
  void refresh();
  void store(const std::vector<records::AppEntry>& apps);

  mutable std::shared_mutex listing_lock_;
  std::unique_ptr<AppListing> listing_;
  const std::filesystem::path cache_file_;
  const std::function<std::uint64_t()> now_;

  mutable std::mutex list_lock_;
  std::optional<std::vector<records::AppEntry>> list_;

  mutable std::mutex done_lock_;
  mutable std::condition_variable done_cv_;
  std::uint64_t refreshes_finished_ = 0;
};

// An application's icon as a data URL, or none.
std::optional<std::string> icon_data_url(const AppListing& listing, const InstalledApp& app);

}  // namespace mq::applications

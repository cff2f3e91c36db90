/*
 * Serves the installed applications with their icons inlined, and keeps that list current from a
 * worker thread. refresh() has the listing rescan, entries() turns the result into records,
 * store() puts them in memory and save_disk_cache() writes them out; init() and get() can fill the
 * same memory slot from the disk copy. The object has to be owned by a shared_ptr, because the
 * detached thread holds a reference that keeps it alive until its refresh ends. Finished refreshes
 * are counted under a separate lock, so a caller can wait for them.
 */
#include "applications/app_list.hpp"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "records/kit.hpp"

namespace mq::applications {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::applications";

std::string data_url(std::string_view mime, const std::vector<unsigned char>& bytes) {
  // The encoder hands over a newly allocated string, so it is freed once its text is in `url`. The
  // bytes "abc" as image/png become "data:image/png;base64,YWJj".
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  std::string url = "data:" + std::string(mime) + ";base64," + encoded;
  g_free(encoded);
  return url;
}

std::optional<std::string_view> mime_of(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
  const std::string name = file.string();
  // The extension decides before the contents do; the signature is looked at only for other names.
  // The views returned point at literals, so they outlive the call.
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".ico")) return "image/x-icon";
  if (name.ends_with(".icns")) return "image/icns";
  static constexpr unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47};
  if (bytes.size() >= 4 && std::equal(kPng, kPng + 4, bytes.begin())) return "image/png";
  return std::nullopt;
}

}  // namespace

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count cast to unsigned would become an enormous time, hence the clamp.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::string> icon_data_url(const AppListing& listing, const InstalledApp& app) {
  if (auto png = listing.icon_png(app)) {
    // An empty PNG means no icon at all: the icon file is a fallback only when the listing returns
    // none.
    if (png->empty()) return std::nullopt;
    return data_url("image/png", *png);
  }
  if (!app.icon_file) return std::nullopt;
  const auto bytes = read_icon_file(*app.icon_file);
  if (!bytes) return std::nullopt;
  const auto mime = mime_of(*app.icon_file, *bytes);
  if (!mime) return std::nullopt;
  return data_url(*mime, *bytes);
}

std::shared_ptr<AppList> AppList::create(std::unique_ptr<AppListing> listing, std::filesystem::path cache_file,
                                         std::function<std::uint64_t()> now) {
  // std::make_shared cannot reach the private constructor, so the object is made with `new` here.
  return std::shared_ptr<AppList>(new AppList(std::move(listing), std::move(cache_file), std::move(now)));
}

AppList::AppList(std::unique_ptr<AppListing> listing, std::filesystem::path cache_file,
                 std::function<std::uint64_t()> now)
    : listing_(std::move(listing)), cache_file_(std::move(cache_file)), now_(std::move(now)) {}

void AppList::init() {
  if (auto cached = load_disk_cache()) store(*cached);
  refresh_in_background();
}

std::vector<records::AppEntry> AppList::get() {
  {
    std::lock_guard lock(list_lock_);
    // An optional tells "nothing stored yet" from a stored list that happens to be empty; the
    // latter is returned as it is.
    if (list_) {
      MQ_DEBUG(kTarget, "[Applications] Returning cached list ({} apps)", list_->size());
      return *list_;
    }
  }
  if (auto cached = load_disk_cache()) {
    store(*cached);
    return *cached;
  }
  MQ_DEBUG(kTarget, "[Applications] No list yet, the first scan is still running");
  return {};
}

void AppList::refresh_in_background() {
  std::thread([self = shared_from_this()] { self->refresh(); }).detach();
}

void AppList::refresh() {
  MQ_DEBUG(kTarget, "[Applications] Starting background refresh...");
  base::Result<void, std::string> rescanned;
  {
    std::unique_lock lock(listing_lock_);
    rescanned = listing_->rescan();
  }
  if (!rescanned) {
    MQ_ERROR(kTarget, "[Applications] Failed to refresh apps: {}", rescanned.error());
  } else {
    // The exclusive lock must be released by now: entries() takes the same lock shared, and a
    // thread still holding it would deadlock.
    const auto apps = entries();
    store(apps);
    save_disk_cache(apps);
    MQ_INFO(kTarget, "[Applications] Cache refreshed in background");
  }
  std::lock_guard lock(done_lock_);
  // Counted last, after storing and saving, so whoever waits for this refresh finds its results in
  // place. A failed rescan counts too, or the waiter would hang.
  ++refreshes_finished_;
  done_cv_.notify_all();
}

std::vector<records::AppEntry> AppList::entries() const {
  MQ_DEBUG(kTarget, "[Applications] Fetching app list...");
  // Held while the icons are made as well, so a rescan cannot swap the applications midway; other
  // readers may still run alongside.
  std::shared_lock lock(listing_lock_);
  std::vector<records::AppEntry> out;
  for (const auto& app : listing_->apps()) {
    records::AppEntry entry{.name = app.name, .path = app.path.string(), .icon = std::nullopt};
    // Paths are bytes on Linux; the front end gets valid UTF-8.
    if (!g_utf8_validate(entry.path.data(), static_cast<gssize>(entry.path.size()), nullptr)) {
      // Invalid bytes are replaced, so such a path is fit for display but no longer names the file
      // on disk.
      gchar* valid = g_utf8_make_valid(entry.path.data(), static_cast<gssize>(entry.path.size()));
      entry.path = valid;
      g_free(valid);
    }
    if (auto url = icon_data_url(*listing_, app)) entry.icon = records::AppIcon{.image_data = std::move(url)};
    out.push_back(std::move(entry));
  }
  return out;
}

void AppList::store(const std::vector<records::AppEntry>& apps) {
  std::lock_guard lock(list_lock_);
  list_ = apps;
}

std::optional<std::vector<records::AppEntry>> AppList::load_disk_cache() const {
  std::ifstream in(cache_file_, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto cache = records::read_json<records::DiskCache>(text.str());
  if (!cache) return std::nullopt;
  // With cached_at = 1,000, a clock at 87,400 gives 86,400 and is accepted; at 87,401 the copy is
  // expired.
  if (now_() - cache->cached_at > kDiskCacheMaxAge) {  // wraps: a future date is expired too
    MQ_DEBUG(kTarget, "[Applications] Disk cache expired");
    return std::nullopt;
  }
  MQ_INFO(kTarget, "[Applications] Loaded {} apps from disk cache", cache->apps.size());
  return std::move(cache->apps);
}

void AppList::save_disk_cache(const std::vector<records::AppEntry>& apps) const {
  std::error_code ignored;
  // The error can be ignored because a missing folder makes the write below fail, and that is
  // reported.
  std::filesystem::create_directories(cache_file_.parent_path(), ignored);
  const std::string text = records::write_json(records::DiskCache{.apps = apps, .cached_at = now_()});
  // A temporary file renamed over the old one: a reader sees one whole copy.
  const auto temp = cache_file_.string() + "." + std::to_string(::getpid()) + "." +
                    std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test because buffered text may reach the disk only now, and a full disk
    // would show up here.
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ignored);
      MQ_ERROR(kTarget, "[Applications] Failed to write cache: cannot write {}", temp);
      return;
    }
  }
  std::error_code renamed;
  // The temporary name extends the cache file's own path, so both lie in one folder and the rename
  // replaces the old copy in one step.
  std::filesystem::rename(temp, cache_file_, renamed);
  if (renamed) {
    std::filesystem::remove(temp, ignored);
    MQ_ERROR(kTarget, "[Applications] Failed to write cache: {}", renamed.message());
    return;
  }
  MQ_DEBUG(kTarget, "[Applications] Cache saved to disk");
}

std::uint64_t AppList::refreshes_finished() const {
  std::lock_guard lock(done_lock_);
  return refreshes_finished_;
}

void AppList::wait_for_refreshes(std::uint64_t count) const {
  std::unique_lock lock(done_lock_);
  // `count` is a total since construction: to wait for one more refresh, pass the current
  // refreshes_finished() plus 1.
  done_cv_.wait(lock, [&] { return refreshes_finished_ >= count; });
}

}  // namespace mq::applications

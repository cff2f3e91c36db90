#include "applications/app_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "base/log.hpp"
#include "records/kit.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::applications {
namespace {

namespace fs = std::filesystem;
using records::AppEntry;

constexpr std::uint64_t kNow = 1'800'000'000;

// A listing whose rescans the test sets up: each gives the next result,
// optionally after the test lets it go.
class FakeListing : public AppListing {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<std::string> next_names;
    std::optional<std::string> next_error;
    std::shared_future<void> gate;
  };
  explicit FakeListing(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  base::Result<void, std::string> rescan() override {
    std::shared_future<void> gate;
    {
      std::lock_guard lock(shared_->mutex);
      gate = shared_->gate;
    }
    if (gate.valid()) gate.wait();
    std::lock_guard lock(shared_->mutex);
    if (shared_->next_error) return base::unexpected(*shared_->next_error);
    apps_.clear();
    for (const auto& n : shared_->next_names) apps_.push_back({.name = n, .path = "/usr/bin/" + n, .icon_file = {}});
    return {};
  }
  std::vector<InstalledApp> apps() const override { return apps_; }
  std::optional<std::vector<unsigned char>> icon_png(const InstalledApp& app) const override {
    if (app.name == "no-icon") return std::nullopt;
    return std::vector<unsigned char>{'p', 'n', 'g'};
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::vector<InstalledApp> apps_;
};

std::vector<std::string> names(const std::vector<AppEntry>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name);
  return out;
}

class AppListTest : public ::testing::Test {
 protected:
  std::shared_ptr<AppList> make() {
    return AppList::create(std::make_unique<FakeListing>(shared_), cache_, [this] { return now_.load(); });
  }

  void write_cache(const std::vector<std::string>& apps, std::uint64_t cached_at) {
    records::DiskCache cache{.apps = {}, .cached_at = cached_at};
    for (const auto& n : apps) cache.apps.push_back({.name = n, .path = "/cached/" + n, .icon = std::nullopt});
    std::ofstream(cache_) << records::write_json(cache);
  }

  std::optional<records::DiskCache> read_cache() {
    std::ifstream in(cache_);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    auto c = records::read_json<records::DiskCache>(s.str());
    if (!c) return std::nullopt;
    return *c;
  }

  vellum::testing::TempDir dir_;
  fs::path cache_ = dir_.path() / "com.mirabelquill" / "app_cache.json";
  std::shared_ptr<FakeListing::Shared> shared_ = std::make_shared<FakeListing::Shared>();
  std::atomic<std::uint64_t> now_{kNow};
};

TEST_F(AppListTest, DiskCopyIsUsedUpToADayOld) {
  fs::create_directories(cache_.parent_path());
  struct Case {
    std::uint64_t cached_at;
    bool used;
  } cases[] = {{kNow, true}, {kNow - 86'400, true}, {kNow - 86'401, false}, {kNow + 1, false}, {0, false}};
  for (const auto& c : cases) {
    write_cache({"cached"}, c.cached_at);
    const auto loaded = make()->load_disk_cache();
    EXPECT_EQ(loaded.has_value(), c.used) << c.cached_at;
  }
}

TEST_F(AppListTest, GarbageIsIgnoredSilentlyAndReplacedByTheNextSave) {
  fs::create_directories(cache_.parent_path());
  for (const std::string& text : {std::string("not json"), std::string(R"({"apps":[]})"),
                                  std::string(R"({"apps":[],"cached_at":1800000000} x)")}) {
    std::ofstream(cache_) << text;
    base::log::ScopedCapture capture;
    EXPECT_FALSE(make()->load_disk_cache()) << text;
    EXPECT_TRUE(capture.sink().lines().empty()) << text;
  }
  shared_->next_names = {"fresh"};
  const auto list = make();
  list->init();
  list->wait_for_refreshes(1);
  const auto saved = read_cache();
  ASSERT_TRUE(saved);
  EXPECT_EQ(names(saved->apps), std::vector<std::string>{"fresh"});
  EXPECT_EQ(saved->cached_at, kNow);
}

TEST_F(AppListTest, ColdReadNeverWaitsAndStoresNothing) {
  std::promise<void> let_go;
  shared_->gate = let_go.get_future().share();
  shared_->next_names = {"no-icon", "editor"};
  const auto list = make();
  list->init();  // no disk copy: the rescan runs, held by the gate

  EXPECT_TRUE(list->get().empty());
  EXPECT_FALSE(fs::exists(cache_));
  let_go.set_value();
  list->wait_for_refreshes(1);

  const auto apps = list->get();
  ASSERT_EQ(names(apps), (std::vector<std::string>{"no-icon", "editor"}));
  EXPECT_EQ(apps[0].icon, std::nullopt);
  EXPECT_EQ(apps[1].icon, records::AppIcon{"data:image/png;base64,cG5n"});
  EXPECT_EQ(apps[1].path, "/usr/bin/editor");
  ASSERT_TRUE(read_cache());
  EXPECT_EQ(read_cache()->apps, apps);
}

TEST_F(AppListTest, MemoryListStaysUntilARescanSucceeds) {
  fs::create_directories(cache_.parent_path());
  write_cache({"cached"}, kNow - 10);
  std::promise<void> let_go;
  shared_->gate = let_go.get_future().share();
  shared_->next_error = "the folder went away";
  const auto list = make();
  list->init();  // the disk copy, then a rescan that will fail

  EXPECT_EQ(names(list->get()), std::vector<std::string>{"cached"});
  fs::remove(cache_);
  now_ = kNow + 1'000'000;
  EXPECT_EQ(names(list->get()), std::vector<std::string>{"cached"});  // from memory, no age check
  let_go.set_value();
  list->wait_for_refreshes(1);
  EXPECT_EQ(names(list->get()), std::vector<std::string>{"cached"});
  EXPECT_FALSE(fs::exists(cache_));  // a failed rescan saves nothing

  {
    std::lock_guard lock(shared_->mutex);
    shared_->next_error.reset();
    shared_->next_names = {"new"};
  }
  list->refresh_in_background();
  list->wait_for_refreshes(2);
  EXPECT_EQ(names(list->get()), std::vector<std::string>{"new"});
  EXPECT_EQ(names(read_cache()->apps), std::vector<std::string>{"new"});
}

}  // namespace
}  // namespace mq::applications

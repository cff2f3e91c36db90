#include "setup/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.hpp"
#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/recording_notifications.hpp"
#include "fakes/windows.hpp"
#include "paths/paths.hpp"
#include "setup/damage_marker.hpp"
#include "setup/store.hpp"
#include "support/scoped_env.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::setup {
namespace {

namespace fs = std::filesystem;
using base::log::Level;

struct FakeKeyboard : Keyboard {
  std::optional<bool> trusted;
  int listeners = 0;
  lib::DbState* store = nullptr;
  void attach(lib::AppHandle&, lib::DbState& s) override { store = &s; }
  std::optional<bool> is_trusted() override { return trusted; }
  void start_listener() override { ++listeners; }
};

struct FakeStatistics : Statistics {
  lib::DbState* store = nullptr;
  void start_worker(lib::DbState& s) override { store = &s; }
};

struct FakeHotkeys : GlobalHotkeys {
  int calls = 0;
  void init_global_hotkeys(const records::Config&) override { ++calls; }
};

struct FakeTray : Tray {
  base::Result<void, std::string> create_tray() override { return {}; }
};

struct FakeApplications : ApplicationList {
  void init_app_cache() override {}
};

struct FakeCapture : CapturePreheat {
  int spawned = 0;
  void spawn(lib::AppHandle&) override { ++spawned; }
};

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
    env_.set("XDG_STATE_HOME", (tmp_.path() / "state").string());
    for (const char* label : {"main", "settings", "search", "fillin", "clipboard"}) {
      windows_.add(label, std::string_view(label) == "main");
    }
  }

  // Writes a store as an earlier run left it.
  void prepare_store(const std::function<void(db::Database&)>& write) {
    auto store = db::Database::open(paths::get_db_path());
    ASSERT_TRUE(store);
    write(**store);
  }

  std::thread run_setup() {
    Services services = program_services(keyboard_, statistics_, tray_, hotkeys_, applications_, capture_);
    return setup_app(app_, state_, services);
  }

  vellum::testing::TempDir tmp_;
  mq::testing::ScopedEnv env_;
  fakes::FakeWindows windows_;
  fakes::RecordingEvents events_;
  lib::Runtime runtime_{2};
  fakes::FakeMonitors monitors_;
  lib::AppHandle app_{windows_, events_, runtime_, monitors_};
  lib::SharedState state_;
  FakeKeyboard keyboard_;
  FakeStatistics statistics_;
  FakeHotkeys hotkeys_;
  FakeTray tray_;
  FakeApplications applications_;
  FakeCapture capture_;
};

// The messages of `lines` that `wanted` names, in order.
::testing::AssertionResult in_order(const std::vector<base::log::CaptureSink::Line>& lines,
                                  const std::vector<std::pair<std::string, std::string>>& wanted) {
  std::size_t next = 0;
  for (const auto& line : lines) {
    if (next < wanted.size() && line.target == wanted[next].first && line.message == wanted[next].second) ++next;
  }
  if (next == wanted.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing or out of order: [" << wanted[next].first << "] "
                                     << wanted[next].second;
}

TEST_F(SetupTest, StepsRunInOrder) {
  base::log::ScopedCapture capture(Level::Info);
  run_setup().join();
  const std::string lib = "mirabelquill_lib", setup = "mirabelquill_lib::setup";
  const std::string db = paths::get_db_path();
  EXPECT_TRUE(in_order(capture.sink().lines(),
                       {{lib, "[Setup] Starting application setup..."},
                        {"mirabelquill_lib::paths", "[Paths] Database path: " + db},
                        {setup, "[Setup] ===== Path Diagnostics ====="},
                        {setup, "[Setup] OS: linux"},
                        {setup, "[Setup] System data_dir: Some(\"" + (tmp_.path() / "data").string() + "\")"},
                        {setup, "[Setup] System local_data_dir: Some(\"" + (tmp_.path() / "state").string() + "\")"},
                        {setup, "[Setup] App data dir: Some(\"" + (tmp_.path() / "data/com.mirabelquill").string() +
                                    "\")"},
                        {setup, "[Setup] Database path: " + db},
                        {setup, "[Setup] =============================="},
                        {setup, "[Setup] Database directory exists: " + db},
                        {setup, "[Setup] Database initialized successfully"},
                        {setup, "[Setup] Config loaded successfully"},
                        {setup, "[Setup] Using account type: local"},
                        {setup, "[Setup] Root group ready: group_root_id_local"},
                        {lib, "[Setup] Database initialized, registering State..."},
                        {lib, "[Setup] DbState registered successfully"},
                        {setup, "[Setup] Initializing keyboard..."},
                        {setup, "[Setup] Creating system tray..."},
                        {setup, "[Setup] Initializing global hotkeys..."},
                        {setup, "[Setup] Initializing triggers (sync)..."},
                        {setup, "[Setup] Triggers initialized successfully"},
                        {setup, "[Setup] Initializing stats manager..."},
                        {setup, "[Setup] Applied mica to search window"},
                        {setup, "[Setup] Applied mica to fillin window"},
                        {lib, "MirabelQuill Pro initialized successfully"},
                        {setup, "[Setup] Backend ready flag set to true"}}));
  // The start-up maintenance thread, joined above: the clipboard history's
  // clean-up and index.
  EXPECT_TRUE(in_order(capture.sink().lines(), {{setup, "[Setup] Initializing application cache in background..."},
                                                {setup, "[Setup] Cleaning up expired clipboard history..."},
                                                {setup, "[Setup] Building clipboard search index..."},
                                                {setup, "[Setup] Built clipboard index with 0 items"}}));
  EXPECT_TRUE(state_.backend_ready);
  ASSERT_TRUE(state_.db.get());
  EXPECT_TRUE(state_.db.get()->clipboard_index().is_ready());
  EXPECT_TRUE(state_.auto_sync());
  EXPECT_EQ(keyboard_.store, &state_.db);
  EXPECT_EQ(statistics_.store, &state_.db);
  EXPECT_EQ(hotkeys_.calls, 1);
  EXPECT_EQ(capture_.spawned, 1);
  EXPECT_EQ(events_.events().back(), (fakes::RecordingEvents::Event{"", "backend-ready", "null"}));
  EXPECT_EQ(windows_.window("main")->icon_bytes, main_window_icon().size());
  EXPECT_TRUE(windows_.window("main")->visible);
  // The icon is a PNG.
  ASSERT_GT(main_window_icon().size(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(main_window_icon().data()) + 1, 3), "PNG");
}

TEST_F(SetupTest, KeyboardAccess) {
  keyboard_.trusted = true;
  run_setup().join();
  EXPECT_EQ(keyboard_.listeners, 1);
  const auto events = events_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "setup:ready");
  EXPECT_EQ(events[1].name, "backend-ready");
}

TEST_F(SetupTest, KeyboardWithoutAccess) {
  keyboard_.trusted = false;
  base::log::ScopedCapture capture(Level::Info);
  run_setup().join();
  EXPECT_EQ(keyboard_.listeners, 0);
  EXPECT_EQ(events_.events()[0].name, "setup:need_permission");
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Setup] Accessibility permission: false"));
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Setup] No accessibility permission, notifying frontend..."));
}

TEST_F(SetupTest, StartMinimisedHidesTheMainWindow) {
  prepare_store([](db::Database& store) {
    auto config = store.get_config();
    ASSERT_TRUE(config);
    config->minimize = true;
    ASSERT_TRUE(store.save_config(*config));
  });
  base::log::ScopedCapture capture(Level::Info);
  run_setup().join();
  EXPECT_FALSE(windows_.window("main")->visible);
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Setup] Minimizing main window on startup"));
}

TEST_F(SetupTest, UnreadableSettings) {
  prepare_store([](db::Database& store) { ASSERT_TRUE(store.put_raw("config_id_shared", "{\"minimize\":tru")); });
  base::log::ScopedCapture capture(Level::Info);
  run_setup().join();
  bool warned = false;
  for (const auto& line : capture.sink().lines()) {
    warned |= line.level == Level::Warn && line.message.starts_with("[Setup] Failed to get config (may be first run): ");
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Setup] Using account type: local"));
  EXPECT_EQ(hotkeys_.calls, 0);
  EXPECT_TRUE(windows_.window("main")->visible);
  EXPECT_TRUE(state_.backend_ready);
}

TEST_F(SetupTest, WindowRules) {
  run_setup().join();
  using Kind = shell::WindowEventKind;
  for (const char* label : {"main", "settings", "fillin", "clipboard"}) {
    ASSERT_TRUE(windows_.show(label));
    EXPECT_TRUE(windows_.deliver({label, Kind::CloseRequested})) << label;
    EXPECT_FALSE(windows_.window(label)->visible) << label;
  }
  ASSERT_TRUE(windows_.show("search"));
  EXPECT_FALSE(windows_.deliver({"search", Kind::FocusGained}));
  EXPECT_TRUE(windows_.window("search")->visible);
  EXPECT_FALSE(windows_.deliver({"search", Kind::CloseRequested}));
  EXPECT_FALSE(windows_.deliver({"search", Kind::FocusLost}));
  EXPECT_FALSE(windows_.window("search")->visible);
  // Windows made later close as usual.
  EXPECT_FALSE(windows_.deliver({"toast", Kind::CloseRequested}));
}

TEST_F(SetupTest, StoreThatCannotBeOpenedEndsTheProcess) {
  auto held = db::Database::open(paths::get_db_path());  // the running program's
  ASSERT_TRUE(held);
  EXPECT_EXIT(run_setup().join(), ::testing::ExitedWithCode(101), "Failed to initialize database: ");
  std::ifstream in(tmp_.path() / "state/com.mirabelquill.pro/logs/panic.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Message: Failed to initialize database: "), std::string::npos) << log.str();
}

}  // namespace
}  // namespace mq::setup

namespace mq::setup {
namespace {

// Flips one byte of the store's data file, as a failing disk would.
void flip_byte(const fs::path& file, std::streamoff offset) {
  std::fstream data(file, std::ios::in | std::ios::out | std::ios::binary);
  data.seekg(offset);
  char byte = 0;
  data.get(byte);
  data.seekp(offset);
  data.put(static_cast<char>(byte ^ 0x5A));
}

std::vector<fs::path> damaged_copies(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder.parent_path())) {
    if (entry.path().filename().string().starts_with(folder.filename().string() + ".damaged-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

class SalvageAtStartTest : public SetupTest {
 protected:
  // A store with a few hundred entries, closed, then the header of its
  // segment and the first message after it damaged: the store cannot tell
  // which segment that is, and no longer opens.
  void prepare_damaged_store() {
    prepare_store([](db::Database& store) {
      for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.put_raw(fmt::format("entry:{:04}", i), fmt::format("value {}", i)));
    });
    flip_byte(fs::path(paths::get_db_path()) / "db", 6);
    flip_byte(fs::path(paths::get_db_path()) / "db", 20);
    ASSERT_FALSE(db::Database::open(paths::get_db_path())) << "the damage must make the store refuse to open";
  }
};

TEST_F(SalvageAtStartTest, DamagedStoreIsSetAsideSalvagedAndAnnouncedOnce) {
  prepare_damaged_store();
  const fs::path folder = paths::get_db_path();
  fakes::RecordingNotifications notifications;
  Services services = program_services(keyboard_, statistics_, tray_, hotkeys_, applications_, capture_);
  services.notifications = &notifications;
  services.notice_wait = std::chrono::milliseconds(100);
  setup_app(app_, state_, services).join();

  const auto copies = damaged_copies(folder);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(fs::exists(copies[0] / "db")) << "the damaged copy is kept whole";
  {
    const auto store = state_.db.get();
    ASSERT_TRUE(store);
    for (int i : {0, 150, 299}) {
      auto value = store->get_raw(fmt::format("entry:{:04}", i));
      ASSERT_TRUE(value && *value) << i;
      EXPECT_EQ(**value, fmt::format("value {}", i));
    }
  }
  const auto events = events_.events();
  EXPECT_NE(std::find(events.begin(), events.end(), fakes::RecordingEvents::Event{"main", "store-salvaged", "null"}),
            events.end());
  const auto notice = state_.store_notice.take();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->damaged_path, copies[0].string());
  EXPECT_GE(notice->keys_kept, 300u);
  EXPECT_FALSE(state_.store_notice.take()) << "told once";

  // The page took it: no desktop notification follows.
  std::this_thread::sleep_for(services.notice_wait + std::chrono::milliseconds(200));
  EXPECT_TRUE(notifications.shown().empty());
}

TEST_F(SalvageAtStartTest, ANoticeNoPageTookGoesOutAsANotification) {
  prepare_damaged_store();
  fakes::RecordingNotifications notifications;
  Services services = program_services(keyboard_, statistics_, tray_, hotkeys_, applications_, capture_);
  services.notifications = &notifications;
  services.notice_wait = std::chrono::milliseconds(50);
  setup_app(app_, state_, services).join();
  for (int i = 0; i < 200 && notifications.shown().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(notifications.shown().size(), 1u);
  EXPECT_NE(notifications.shown()[0].second.find(damaged_copies(paths::get_db_path())[0].string()), std::string::npos);
  EXPECT_FALSE(state_.store_notice.take()) << "told once";
}

TEST_F(SalvageAtStartTest, ASecondStartOpensTheFreshStoreWithoutSalvaging) {
  prepare_damaged_store();
  const auto now = std::chrono::system_clock::now();
  ASSERT_TRUE(open_or_salvage(paths::get_db_path(), now));
  auto again = open_or_salvage(paths::get_db_path(), now);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->notice);
  EXPECT_EQ(damaged_copies(paths::get_db_path()).size(), 1u);
}

TEST_F(SalvageAtStartTest, AStoreHeldByAnotherInstanceIsNotDamage) {
  prepare_store([](db::Database&) {});
  auto held = db::Database::open(paths::get_db_path());
  ASSERT_TRUE(held);
  auto opened = open_or_salvage(paths::get_db_path(), std::chrono::system_clock::now());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(damaged_copies(paths::get_db_path()).empty()) << "nothing is moved";
}

TEST_F(SalvageAtStartTest, ByHandThePersonGetsTheReport) {
  prepare_damaged_store();
  const fs::path out = tmp_.path() / "salvaged";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(salvage_store_by_hand(paths::get_db_path(), out), 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed.starts_with("kept 3")) << printed;
  EXPECT_NE(printed.find("header damaged"), std::string::npos) << printed;
  EXPECT_TRUE(db::Database::open(out.string()));
  EXPECT_TRUE(damaged_copies(paths::get_db_path()).empty()) << "by hand, the source stays where it is";
  EXPECT_EQ(salvage_store_by_hand(paths::get_db_path(), out), 1) << "a target in the way";
}

// A store with a few hundred entries and one larger one, then enough more
// that the log goes on in later segments, closed (its closing snapshot
// describes every page); then a byte flipped in the middle of the larger
// value on disk. The store opens as ever, since it reads no page of an
// earlier segment before it is needed, and the first read of that page
// meets Corruption.
class DamageMetLaterTest : public SalvageAtStartTest {
 protected:
  void prepare_store_damaged_inside() {
    const std::string large(20000, 'Q');
    prepare_store([&](db::Database& store) {
      for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.put_raw(fmt::format("entry:{:04}", i), fmt::format("value {}", i)));
      ASSERT_TRUE(store.put_raw("entry:0150-large", large));
      // Before the other keys, so that they never share its page.
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(store.put_raw(fmt::format("aaa:{:03}", i), std::string(15000, 'f')));
    });
    const fs::path data = fs::path(paths::get_db_path()) / "db";
    std::ifstream in(data, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = bytes.rfind(large);  // the page as it is now
    ASSERT_NE(at, std::string::npos);
    flip_byte(data, static_cast<std::streamoff>(at + large.size() / 2));
    auto opened = db::Database::open(paths::get_db_path());
    ASSERT_TRUE(opened) << "the damage must let the store open: " << opened.error().to_string();
    auto read = (*opened)->get_raw("entry:0150-large");
    ASSERT_FALSE(read);
    ASSERT_TRUE(read.error().store_error().is_corruption()) << read.error().to_string();
  }

  fs::path marker() const { return damage_marker_path(paths::get_db_path()); }
};

TEST_F(DamageMetLaterTest, IsNotedAndToldOnceAndTheNextStartSalvages) {
  prepare_store_damaged_inside();
  const fs::path folder = paths::get_db_path();
  run_setup().join();
  EXPECT_FALSE(fs::exists(marker())) << "opening and readying the store meets no damage";
  EXPECT_FALSE(state_.store_notice.take());
  {
    const auto store = state_.db.get();
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto read = store->get_raw("entry:0150-large");
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().store_error().is_corruption()) << "the command keeps its own error";
    }
    EXPECT_TRUE(store->get_raw("entry:0000")) << "what is intact still reads";
  }
  ASSERT_TRUE(fs::exists(marker()));
  const auto events = events_.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), fakes::RecordingEvents::Event{"main", "store-salvaged", "null"}),
            1);
  const auto notice = state_.store_notice.take();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, "repair-at-next-start");
  EXPECT_EQ(notice->damaged_path, folder.string());
  EXPECT_FALSE(state_.store_notice.take()) << "told once";
  ASSERT_TRUE(state_.db.close(std::chrono::seconds(10)));

  auto next = open_or_salvage(folder, std::chrono::system_clock::now());
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(next->notice);
  EXPECT_EQ(next->notice->kind, "salvaged");
  const auto copies = damaged_copies(folder);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(next->notice->damaged_path, copies[0].string());
  EXPECT_FALSE(fs::exists(marker())) << "the repair is done";
  for (int i : {0, 150, 299}) {
    auto value = next->store->get_raw(fmt::format("entry:{:04}", i));
    ASSERT_TRUE(value && *value) << i;
    EXPECT_EQ(**value, fmt::format("value {}", i));
  }
  vellum::Iter all = next->store->store().scan_prefix(std::string_view());
  for (;;) {
    auto step = all.next();
    ASSERT_TRUE(step) << "the salvaged store reads whole: " << step.error().to_string();
    if (!*step) break;
  }
}

// A marker never salvages a store that reads whole: one written for this
// folder is checked and dropped, one for a folder since replaced is dropped
// unread, and a file at its name that is not a whole marker (as a crash in
// the middle of writing one leaves behind) is no marker.
TEST_F(DamageMetLaterTest, AMarkerNeverSalvagesAnIntactStore) {
  const fs::path folder = paths::get_db_path();
  struct Case {
    std::string name;
    std::function<void()> leave;
  };
  const std::vector<Case> cases = {
      {"a marker for this folder", [&] { ASSERT_TRUE(write_damage_marker(folder, "Corruption")); }},
      {"a marker for a folder since replaced",
       [&] {
         ASSERT_TRUE(write_damage_marker(folder, "Corruption"));
         const fs::path old = folder.string() + ".old";
         fs::rename(folder, old);
         prepare_store([](db::Database& store) { ASSERT_TRUE(store.put_raw("entry:1", "one")); });
         fs::remove_all(old);
       }},
      {"a marker cut short", [&] { std::ofstream(marker()) << "MirabelQuill store damage\nfolder "; }},
      {"the temporary file of a marker", [&] { std::ofstream(marker().string() + ".tmp") << "MirabelQuill"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    prepare_store([](db::Database& store) { ASSERT_TRUE(store.put_raw("entry:1", "one")); });
    c.leave();
    auto opened = open_or_salvage(folder, std::chrono::system_clock::now());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE(opened->notice);
    EXPECT_TRUE(damaged_copies(folder).empty()) << "nothing moved";
    auto value = opened->store->get_raw("entry:1");
    ASSERT_TRUE(value && *value);
    EXPECT_EQ(**value, "one");
    if (c.name.starts_with("a marker for")) {
      EXPECT_FALSE(fs::exists(marker())) << "a checked marker goes";
    }
    fs::remove(marker());
    fs::remove(marker().string() + ".tmp");
  }
}

TEST(DamagedName, NamesTheTimeAndNeverReusesAName) {
  vellum::testing::TempDir tmp;
  const fs::path folder = tmp.path() / "db";
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 17;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  when.tm_isdst = -1;
  const auto now = std::chrono::system_clock::from_time_t(std::mktime(&when));
  EXPECT_EQ(damaged_name(folder, now), tmp.path() / "db.damaged-20261217-090507");
  fs::create_directory(tmp.path() / "db.damaged-20261217-090507");
  fs::create_directory(tmp.path() / "db.damaged-20261217-090507-2");
  EXPECT_EQ(damaged_name(folder, now), tmp.path() / "db.damaged-20261217-090507-3");
}

}  // namespace
}  // namespace mq::setup

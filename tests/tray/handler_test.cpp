/*
 * Drives TrayHandler by sending item ids to on_menu_event and checks what comes out at its
 * injected parts: host calls, stored settings, events, notifications and log lines. The fixture
 * joins the handler to fakes and to a Database over an in-memory store, so a test reads a changed
 * setting back through the same object the handler writes to. Screenshots, syncs and update flows
 * wait in the fake host's queue, so those tests click, run the queue and then look at the results.
 * The clock and the folders come in through lambdas over fixture members, so a test can change the
 * log folder between two clicks.
 */
#include "tray/handler.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/log.hpp"
#include "fakes/fake_tray_host.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/recording_notifications.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "platform/data_protection.hpp"
#include "tray/log_archive.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::tray {
namespace {

namespace fs = std::filesystem;
using base::log::Level;
using Event = fakes::RecordingEvents::Event;

// Success follows from the failed count: report("push", 2, 1, 0, 0) is a success, report("pull",
// 3, 0, 0, 1) is not. The message and timestamp differ from those of a combined report, so a full
// sync that merely passed on one half would be noticed.
records::CloudSyncReport report(std::string action, std::uint64_t created, std::uint64_t updated,
                                std::uint64_t deleted, std::uint64_t failed) {
  records::CloudSyncReport r;
  r.action = std::move(action);
  // Filled by position, so the parameters must keep the order of the stats fields.
  r.stats = {created, updated, deleted, failed};
  r.success = failed == 0;
  r.message = "done";
  r.timestamp = 1;
  return r;
}

// The order of the members matters, because C++ builds them from top to bottom and destroys them
// in reverse. The handler comes last, since it is given the members above it.
class TrayHandlerTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so the handler already exists when the log folder
  // and the stored defaults are made. The data and panic paths are handed out without being
  // created here.
  TrayHandlerTest() {
    fs::create_directories(logs_);
    set_config([](records::Config&) {});  // stores the defaults
  }

  // Reads the whole config, lets the caller change it and saves it, so untouched fields keep their
  // stored values. A failed ASSERT leaves only this helper: the calling test is marked as failed
  // but runs on.
  void set_config(const std::function<void(records::Config&)>& change) {
    auto config = db_->get_config();
    ASSERT_TRUE(config);
    change(*config);
    ASSERT_TRUE(db_->save_config(*config));
  }
  // Asks the database on each call, so a comparison across a click needs the earlier value kept in
  // a variable.
  records::Config config() { return db_->get_config().value(); }
  void click(std::string_view id) { handler_.on_menu_event(id); }
  bool logged(Level level, std::string_view message) { return capture_.sink().contains(level, message); }

  // Declared first, so it is in place before the other members are built and outlives them,
  // handler included.
  base::log::ScopedCapture capture_;
  // logs_ and db_ take their paths from this folder in their initialisers, so it must stay above
  // them.
  vellum::testing::TempDir dir_;
  fs::path logs_ = dir_.path() / "logs";
  std::shared_ptr<db::Database> db_ = std::make_shared<db::Database>(
      vellum::memory::open(), std::make_shared<platform::DataProtection>(dir_.path() / "secret.key"));
  fakes::FakeTrayHost host_;
  fakes::RecordingEvents events_;
  fakes::RecordingNotifications notifications_;
  fakes::FakeCloudSync sync_;
  // Fakes screen capture; capture_ above holds log lines.
  fakes::FakeCapture capture_fake_;
  fakes::FakeUpdateFlow updates_;
  // A Result rather than a plain path, so that a test can put an error in its place. The folders
  // lambda reads it when called, so the change reaches a handler that is already built.
  base::Result<fs::path, std::string> log_folder_ = logs_;
  // A fixed clock makes archive names and the timestamp of a combined sync report predictable.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::from_time_t(1'700'000'000);
  TrayHandler handler_{TrayDeps{
      host_, [this] { return db_; }, events_, notifications_, sync_, capture_fake_, updates_,
      [this] { return TrayFolders{log_folder_, dir_.path() / "data", dir_.path() / "panic"}; },
      [this] { return now_; }}};
};

// The first six ids are the version line, the four submenu titles and an id that no item has. The
// full call list is compared, so a host call from one of them would fail the test.
TEST_F(TrayHandlerTest, WindowAndApplicationItems) {
  for (std::string_view id : {"version", "screenshot", "clipboard", "dev_tools", "sync", "unknown", "quit", "restart",
                              "show_main", "preferences", "show_clipboard", "feedback", "website"}) {
    click(id);
  }
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"quit", "restart", "show_main_window", "show_settings_window",
                                                     "show_clipboard_window", "open_url " + std::string(kFeedbackUrl),
                                                     "open_url " + std::string(kWebsiteUrl)}));
  for (std::string_view line : {"[Tray] Restarting application...", "[Tray] Opening preferences window",
                                "[Tray] Opening clipboard history window", "[Tray] Opening feedback page",
                                "[Tray] Opening official website"}) {
    EXPECT_TRUE(logged(Level::Info, line)) << line;
  }
  // These items act during the click itself and leave nothing in the host's queue.
  EXPECT_EQ(host_.pending(), 0u);
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(TrayHandlerTest, SettingsSwitchesFlipTheStoredValue) {
  const records::Config before = config();
  click("enable_shortcut");
  click("start_minimize");
  EXPECT_EQ(config().enable_shortcut, !before.enable_shortcut);
  EXPECT_EQ(config().minimize, !before.minimize);
  // A second click brings the old value back, which tells a toggle from an item that just sets one
  // fixed value.
  click("start_minimize");
  EXPECT_EQ(config().minimize, before.minimize);
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(TrayHandlerTest, PauseTwiceStoresLogsAndAnnouncesEachState) {
  click("pause_clipboard");
  EXPECT_FALSE(db_->get_clipboard_config()->enabled);
  EXPECT_TRUE(logged(Level::Info, "[Tray] Clipboard listening paused"));
  click("pause_clipboard");
  EXPECT_TRUE(db_->get_clipboard_config()->enabled);
  EXPECT_TRUE(logged(Level::Info, "[Tray] Clipboard listening resumed"));
  // The payload is the new enabled value, not the paused state: the pausing click sends "false"
  // and the resuming one "true".
  EXPECT_EQ(events_.events(), (std::vector<Event>{{"", "clipboard-config-changed", "false"},
                                                  {"", "clipboard-config-changed", "true"}}));
}

// The item stored first gives the click something to remove; without it a count of zero would
// prove nothing.
TEST_F(TrayHandlerTest, ClearClipboardEmptiesTheHistory) {
  records::ClipboardItem item;
  item.id = "1";
  item.value = item.search = "copied";
  ASSERT_TRUE(db_->insert_clipboard_item(item));
  click("clear_clipboard");
  EXPECT_EQ(db_->get_clipboard_count(std::nullopt, false, std::nullopt), 0u);
  EXPECT_TRUE(logged(Level::Info, "[Tray] Clearing clipboard history"));
}

TEST_F(TrayHandlerTest, ScreenshotTasks) {
  click("screenshot_region");
  click("screenshot_fullscreen");
  click("screenshot_delay");
  ASSERT_EQ(host_.pending(), 3u);
  // A click only queues the capture. Tasks run in click order, so the region and fullscreen tasks
  // must go first before next_delay() shows the delay of the third one.
  host_.run_next();
  host_.run_next();
  EXPECT_EQ(host_.next_delay(), std::chrono::milliseconds(3000));
  host_.run_next();
  // Three clicks give four calls, because a fullscreen capture goes on to open the editor with the
  // captured file and its geometry. The delayed item ends in the same start_capture as the region
  // item.
  EXPECT_EQ(capture_fake_.calls, (std::vector<std::string>{"start_capture", "capture_fullscreen",
                                                           "open_editor /captures/capture_1.lz4 1920x1080 at 0,0",
                                                           "start_capture"}));

  // Region and delayed captures share this failing answer but log it under their own prefixes. The
  // fullscreen grab still works here, so its error comes from the editor step.
  capture_fake_.start_answer = base::unexpected(std::string("no monitor"));
  capture_fake_.editor_answer = base::unexpected(std::string("no editor"));
  click("screenshot_region");
  click("screenshot_fullscreen");
  click("screenshot_delay");
  host_.run_all();
  EXPECT_TRUE(logged(Level::Error, "[Tray] Region screenshot failed: no monitor"));
  EXPECT_TRUE(logged(Level::Error, "[Tray] Failed to create editor window: no editor"));
  EXPECT_TRUE(logged(Level::Error, "[Tray] Delayed screenshot failed: no monitor"));
  // Now the grab itself fails, and the message names that earlier step although the editor answer
  // is still an error too.
  capture_fake_.fullscreen_answer = base::unexpected(std::string("grab failed"));
  click("screenshot_fullscreen");
  host_.run_all();
  EXPECT_TRUE(logged(Level::Error, "[Tray] Fullscreen screenshot failed: grab failed"));
}

TEST_F(TrayHandlerTest, FoldersOpenInTheFileManager) {
  click("open_log_dir");
  click("open_data_dir");
  EXPECT_TRUE(logged(Level::Info, "[Tray] Opening log directory: " + logs_.string()));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Opening data directory: " + (dir_.path() / "data").string()));
  log_folder_ = base::unexpected(std::string("no state folder"));
  click("open_log_dir");
  // Three clicks but two calls: with the log folder unknown, the last click opens nothing.
  EXPECT_EQ(host_.calls(), (std::vector<std::string>{"open_folder " + logs_.string(),
                                                     "open_folder " + (dir_.path() / "data").string()}));
}

TEST_F(TrayHandlerTest, ExportWritesTheArchiveThenOpensTheFolderAndNotifies) {
  // A language other than the default shows that the notification text follows the stored config.
  set_config([](records::Config& c) { c.language = "ko"; });
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // click.
  std::ofstream(logs_ / "app.log") << "log line";
  click("export_logs");

  // Built from the same fixed clock as the handler's, so both arrive at the same file name. The
  // export finishes within the click, so no queue has to be run.
  const std::string name = log_archive_name(now_);
  EXPECT_TRUE(fs::is_regular_file(logs_ / name));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Exporting diagnostic logs..."));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Logs exported to: " + (logs_ / name).string()));
  EXPECT_EQ(host_.calls(), std::vector<std::string>{"open_folder " + logs_.string()});
  EXPECT_EQ(notifications_.shown(),
            (std::vector<std::pair<std::string, std::string>>{
                {"MirabelQuill", "로그가 " + name + "로 내보내졌습니다\n문제 해결을 위해 이 파일을 개발자에게 보내주세요"}}));
}

TEST_F(TrayHandlerTest, ExportFailuresOpenNothing) {
  fs::remove_all(logs_);  // the archive cannot be created
  click("export_logs");
  // rfind with position 0 finds the text only at the very start, so this is a prefix test. The
  // rest of the message, which depends on the system, is left open.
  EXPECT_EQ(capture_.sink().lines().back().message.rfind("[Tray] Failed to create zip file: ", 0), 0u);
  // The second way to fail comes earlier: without a log folder there is no place to write an
  // archive.
  log_folder_ = base::unexpected(std::string("no state folder"));
  click("export_logs");
  EXPECT_TRUE(logged(Level::Error, "[Tray] Failed to get log directory: no state folder"));
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_TRUE(notifications_.shown().empty());
}

TEST_F(TrayHandlerTest, FullSyncCombinesPushAndPull) {
  // A full sync refuses the default local account, so the push and pull are reached only after
  // this change.
  set_config([](records::Config& c) { c.account_type = "github"; });
  sync_.push_answer = report("push", 2, 1, 0, 0);
  sync_.pull_answer = report("pull", 3, 0, 0, 1);
  click("sync_full");
  host_.run_all();

  // The counts of both halves are added up: 2 + 3 created, 1 + 0 updated, 0 + 0 deleted, 0 + 1
  // failed. The one failed record makes the whole report unsuccessful, and the timestamp comes
  // from the injected clock instead of either half.
  records::CloudSyncReport expected;
  expected.success = false;
  expected.action = "sync";
  expected.message = "Sync completed: 5 created, 1 updated, 0 deleted, 1 failed";
  expected.stats = {5, 1, 0, 1};
  expected.timestamp = 1'700'000'000;
  EXPECT_EQ(sync_.calls, (std::vector<std::string>{"push", "pull"}));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Starting full cloud sync (push + pull)..."));
  EXPECT_TRUE(logged(Level::Info, "[CloudSync] Starting full sync (push first, then pull)..."));
  // A report with failed records still counts as completed: it is logged at info level and sent as
  // tray-sync-completed. The error event is for a sync that returns an error instead of a report.
  EXPECT_TRUE(logged(Level::Info, "[Tray] Full sync completed: " + expected.debug_string()));
  EXPECT_EQ(events_.events(), (std::vector<Event>{{"", "tray-sync-completed", records::write_json(expected)}}));
}

TEST_F(TrayHandlerTest, SyncFailuresAndTheLocalAccount) {
  click("sync_full");  // the default account is local
  host_.run_all();
  const std::string local = "Invalid account type: local account doesn't support cloud sync";
  EXPECT_TRUE(sync_.calls.empty());
  EXPECT_TRUE(logged(Level::Error, "[Tray] Full sync failed: " + local));

  // The account stays local from here on, yet single pushes and pulls do reach the fake; the
  // refusal above belongs to the full sync.
  sync_.push_answer = base::unexpected(records::SyncError::auth_failed());
  sync_.pull_answer = report("pull", 1, 2, 0, 0);
  click("sync_push");
  // Each sync must end before the next click, or that click would be turned away as already
  // running.
  host_.run_all();
  click("sync_pull");
  host_.run_all();
  const std::string auth = records::SyncError::auth_failed().to_string();
  EXPECT_TRUE(logged(Level::Error, "[Tray] Push failed: " + auth));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Pull completed: " + sync_.pull_answer->value().debug_string()));
  // An error travels as a quoted JSON string, a finished sync as the JSON of its report.
  EXPECT_EQ(events_.events(),
            (std::vector<Event>{{"", "tray-sync-error", "\"" + local + "\""},
                                {"", "tray-sync-error", "\"" + auth + "\""},
                                {"", "tray-sync-completed", records::write_json(sync_.pull_answer->value())}}));
}

TEST_F(TrayHandlerTest, OneTraySyncAtATime) {
  sync_.push_answer = report("push", 1, 0, 0, 0);
  sync_.pull_answer = report("pull", 0, 0, 0, 0);
  click("sync_push");
  click("sync_push");
  click("sync_full");
  // The later clicks are turned away at click time, before the first task has run, and a full sync
  // is held back by a push just the same.
  EXPECT_EQ(host_.pending(), 1u);
  EXPECT_TRUE(logged(Level::Info, "[Tray] Sync already running"));
  host_.run_all();
  EXPECT_EQ(sync_.calls, std::vector<std::string>{"push"});

  click("sync_pull");  // the first one has ended
  host_.run_all();
  EXPECT_EQ(sync_.calls, (std::vector<std::string>{"push", "pull"}));
}

// Both items hand the language stored in the config to the update flow, and the flow starts only
// when the queue runs.
TEST_F(TrayHandlerTest, UpdateItemsStartTheFlowWithTheLanguage) {
  set_config([](records::Config& c) { c.language = "ja"; });
  click("check_update");
  click("install_update");
  host_.run_all();
  EXPECT_EQ(updates_.calls, (std::vector<std::string>{"check ja", "install ja"}));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Checking for updates..."));
  EXPECT_TRUE(logged(Level::Info, "[Tray] Installing pending update..."));
}

}  // namespace
}  // namespace mq::tray

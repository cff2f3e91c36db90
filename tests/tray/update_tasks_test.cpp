/*
 * Checks the tray's update texts, the pending-update record and the two update tasks, with a
 * scripted fake in place of the real updater. A test fills an UpdaterScript, run() puts the
 * pending record into a known state and calls one task, and the returned notes and record show
 * what the task did. The record is reached through free functions and outlives a test, so it has
 * to be reset before each use. Progress and errors are read from captured log lines instead.
 */
#include "tray/update_tasks.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/fake_updater.hpp"
#include "tray/pending_update.hpp"

namespace mq::tray {
namespace {

using fakes::release;
using fakes::UpdaterScript;

// Codes match exactly, case and separator included: "zh_CN" gives Chinese, while "zh-CN", "ZH_CN"
// and the empty code fall back to English.
TEST(UpdateMessagesTest, ByExactLanguageCode) {
  struct Case {
    const char* code;
    const char* downloading;
  } cases[] = {
      {"en", "Downloading v{}..."},     {"", "Downloading v{}..."},       {"zh-CN", "Downloading v{}..."},
      {"ZH_CN", "Downloading v{}..."},  {"zh", "正在下载 v{}..."},        {"zh_CN", "正在下载 v{}..."},
      {"zh_TW", "正在下載 v{}..."},     {"zh_HK", "正在下載 v{}..."},     {"ja", "v{} をダウンロード中..."},
      {"ko", "v{} 다운로드 중..."},
  };
  for (const auto& c : cases) EXPECT_EQ(update_messages(c.code).downloading, c.downloading) << c.code;
  EXPECT_EQ(update_messages("zh_TW").up_to_date, update_messages("zh").up_to_date);
  EXPECT_EQ(update_messages("ko").failed, "업데이트 실패: {}");
  EXPECT_EQ(update_messages("ja").up_to_date, "最新バージョンです");
  // Braces inside the inserted text stay as they are, so an error message containing "{}" cannot
  // disturb the result.
  EXPECT_EQ(fill_placeholder("Update failed: {}", "bad {} text"), "Update failed: bad {} text");
}

TEST(PendingUpdateTest, Transitions) {
  clear_pending_update();
  // Marking with nothing pending must not create a record.
  mark_update_downloaded();
  EXPECT_EQ(get_pending_update(), std::nullopt);
  set_pending_update("5.4.0");
  mark_update_downloaded();
  // A new version starts as not downloaded, although 5.4.0 had just been marked.
  set_pending_update("5.5.0");
  EXPECT_EQ(get_pending_update(), (PendingUpdate{"5.5.0", false}));
  mark_update_downloaded();
  EXPECT_EQ(get_pending_update(), (PendingUpdate{"5.5.0", true}));
  clear_pending_update();
  EXPECT_EQ(get_pending_update(), std::nullopt);
}

// The "[Tray] Download progress" lines of one download.
std::vector<std::string> progress_lines(std::vector<std::size_t> chunks, std::optional<std::uint64_t> length) {
  auto script = std::make_shared<UpdaterScript>();
  script->check = std::optional(release("5.4.0"));
  script->chunks = std::move(chunks);
  script->declared_length = length;
  // The capture has to exist before the task runs, or its log lines would be missed.
  base::log::ScopedCapture capture;
  UpdateTasks(fakes::fake_updaters(script), [](std::string_view) {}).install_update_task("en");
  std::vector<std::string> out;
  for (const auto& l : capture.sink().lines()) {
    // 26 is the length of the prefix, so only the percentage is kept.
    if (l.message.starts_with("[Tray] Download progress: ")) out.push_back(l.message.substr(26));
  }
  return out;
}

TEST(UpdateTasksTest, ProgressLinesAtMultiplesOf25) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(progress_lines({24, 2, 74}, 100), (Lines{"100%"}));           // 24 -> 26: no 25
  EXPECT_EQ(progress_lines({25, 25, 50}, 100), (Lines{"25%", "50%", "100%"}));
  // The running sums 500, 501 and 502 of 1000 all truncate to 50, and each chunk logs its own
  // line: repeats are not filtered.
  EXPECT_EQ(progress_lines({500, 1, 1, 498}, 1000), (Lines{"50%", "50%", "50%", "100%"}));
  // 0 counts as a multiple of 25, so 1 and 2 of 1000 both log "0%".
  EXPECT_EQ(progress_lines({1, 1, 998}, 1000), (Lines{"0%", "0%", "100%"}));
  // Without a usable total, whether zero or not declared, nothing is logged.
  EXPECT_EQ(progress_lines({10, 20}, 0), Lines{});
  EXPECT_EQ(progress_lines({50, 50}, std::nullopt), Lines{});
  // A zero total does not divide by zero: bytes received against it give the largest 32-bit value,
  // and 0 of 0 gives 0.
  EXPECT_EQ(progress_percent(3, 0), 4294967295u);
  EXPECT_EQ(progress_percent(0, 0), 0u);
  EXPECT_EQ(progress_percent(999, 1000), 99u);
}

struct Run {
  std::vector<std::string> notes;
  std::optional<PendingUpdate> pending;
};

// Runs one task from the state `before` and collects its notifications in order. Notes and record
// are read right after the call, so this relies on the tasks finishing before they return.
Run run(const std::shared_ptr<UpdaterScript>& script, bool install, std::optional<PendingUpdate> before,
        std::string language = "en") {
  clear_pending_update();
  if (before) {
    set_pending_update(before->version);
    if (before->downloaded) mark_update_downloaded();
  }
  Run r;
  UpdateTasks tasks(fakes::fake_updaters(script), [&](std::string_view body) { r.notes.emplace_back(body); });
  install ? tasks.install_update_task(language) : tasks.check_update_task(language);
  r.pending = get_pending_update();
  return r;
}

TEST(UpdateTasksTest, CheckTaskKeepsThePendingUpdate) {
  using Notes = std::vector<std::string>;
  const PendingUpdate stale{"5.3.9", true};
  auto script = std::make_shared<UpdaterScript>();

  // A fresh script offers no release. The check drops even a record already marked as downloaded.
  auto r = run(script, false, stale);  // no newer release
  EXPECT_EQ(r.notes, Notes{"Already up to date"});
  EXPECT_EQ(r.pending, std::nullopt);

  script->check = std::optional(release("5.4.0"));
  r = run(script, false, stale);  // installed
  EXPECT_EQ(r.notes, Notes{"Downloading v5.4.0..."});
  EXPECT_EQ(r.pending, std::nullopt);
  EXPECT_EQ(script->installs, 1);

  script->download_error = "the package signature does not match";
  // The record is marked when the transfer finishes, which comes before the signature check, so a
  // rejected package still leaves downloaded as true.
  r = run(script, false, std::nullopt, "zh");  // whole package, then the signature fails
  EXPECT_EQ(r.notes, (Notes{"正在下载 v5.4.0...", "更新失败: the package signature does not match"}));
  EXPECT_EQ(r.pending, (PendingUpdate{"5.4.0", true}));

  // Without the finish callback the record is set but stays unmarked.
  script->finishes = false;
  script->download_error = "connection reset";
  r = run(script, false, std::nullopt);  // the transfer breaks
  EXPECT_EQ(r.notes, (Notes{"Downloading v5.4.0...", "Update failed: connection reset"}));
  EXPECT_EQ(r.pending, (PendingUpdate{"5.4.0", false}));
}

TEST(UpdateTasksTest, InstallTaskChecksAgainAndNeverMarks) {
  using Notes = std::vector<std::string>;
  const PendingUpdate offered{"5.4.0", true};
  auto script = std::make_shared<UpdaterScript>();

  auto r = run(script, true, offered);  // gone meanwhile: cleared, silently
  EXPECT_EQ(r.notes, Notes{});
  EXPECT_EQ(r.pending, std::nullopt);

  // The second check finds 5.5.0 while 5.4.0 is on record. The note names the version found, but a
  // failed install leaves the old record untouched.
  script->check = std::optional(release("5.5.0"));
  script->install_error = "Another update is being installed";
  r = run(script, true, PendingUpdate{"5.4.0", false}, "ja");
  EXPECT_EQ(r.notes, (Notes{"v5.5.0 をダウンロード中...", "更新に失敗しました: Another update is being installed"}));
  EXPECT_EQ(r.pending, (PendingUpdate{"5.4.0", false}));  // not set, not marked

  script->install_error.reset();
  r = run(script, true, offered);
  EXPECT_EQ(r.pending, std::nullopt);
  // Just the last run counts: the failed install before it added nothing.
  EXPECT_EQ(script->installs, 1);
}

TEST(UpdateTasksTest, SetupAndCheckErrorsAreOnlyLogged) {
  // Both tasks must stay silent towards the user and keep the record when the check fails.
  for (bool install : {false, true}) {
    auto script = std::make_shared<UpdaterScript>();
    script->check = base::unexpected(std::string("HTTP 500"));
    base::log::ScopedCapture capture;
    auto r = run(script, install, PendingUpdate{"5.4.0", false});
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.pending, (PendingUpdate{"5.4.0", false}));
    EXPECT_TRUE(capture.sink().contains(base::log::Level::Error, "[Tray] Update check failed: HTTP 500"));

    script->setup_error = "bad key";
    r = run(script, install, std::nullopt);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(capture.sink().contains(base::log::Level::Error, "[Tray] Updater init failed: bad key"));
  }
}

}  // namespace
}  // namespace mq::tray

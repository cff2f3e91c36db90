/*
 * Calls the application commands directly and compares the JSON text or the error text they
 * return. Desktop services are replaced by fakes, while files and stores are real and lie in a
 * temporary folder that the environment variables point to. The reset tests share one DbState
 * between the command and the users of the store: a user holds the store by a shared pointer, and
 * the reset has to wait until those pointers are gone before it can replace the files.
 */
#include "commands/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/library_reads.hpp"
#include "fakes/desktop.hpp"
#include "paths/paths.hpp"
#include "setup/store.hpp"
#include "support/command_args.hpp"
#include "support/scoped_env.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::commands {
namespace {

namespace fs = std::filesystem;

using testing::args;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A home of its own: the data and state folders in a temporary folder.
class AppCommandsTest : public ::testing::Test {
 protected:
  // The variables are set in the constructor, before a test can ask for a path; otherwise the
  // tests would work on the real data of the user who runs them.
  AppCommandsTest() {
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
    env_.set("XDG_STATE_HOME", (tmp_.path() / "state").string());
  }
  fs::path data_dir() const { return tmp_.path() / "data/com.mirabelquill"; }
  fs::path db_dir() const { return data_dir() / "db"; }

  vellum::testing::TempDir tmp_;
  mq::testing::ScopedEnv env_;
};

TEST_F(AppCommandsTest, SystemTheme) {
  fakes::FakeTheme theme;
  // When the setting cannot be read, the answer is "light" and not an error.
  const std::pair<base::Result<bool, std::string>, const char*> cases[] = {
      {true, "\"light\""}, {false, "\"dark\""}, {base::unexpected(std::string("no setting")), "\"light\""}};
  for (const auto& [answer, expected] : cases) {
    theme.answer = answer;
    EXPECT_EQ(*get_system_theme(theme), expected);
  }
}

TEST_F(AppCommandsTest, SaveFileDialog) {
  fakes::FakeSaveDialog dialog;
  const auto request = args(R"({"defaultName":"backup.json","content":"{\"é\":1}","filterName":"JSON",
                                "extensions":["json"]})");
  // No choice was made in the dialog, so nothing is written. This is a normal answer of false, not
  // an error.
  EXPECT_EQ(*save_file_dialog(dialog, request), "false");
  ASSERT_EQ(dialog.asks.size(), 1u);
  EXPECT_EQ(dialog.asks[0].suggested_name, "backup.json");
  EXPECT_EQ(dialog.asks[0].filters, (std::vector<platform::FileFilter>{{"JSON", {"json"}}}));

  const fs::path target = tmp_.path() / "out.json";
  // The temporary stream is closed at the end of this statement. The old content is longer than
  // the new, so a write that did not truncate the file would leave its tail behind.
  std::ofstream(target) << "an older and longer content";
  dialog.choice = target;
  EXPECT_EQ(*save_file_dialog(dialog, request), "true");
  EXPECT_EQ(read(target), "{\"é\":1}");

  // The parent folder does not exist, and the command reports that instead of creating it.
  dialog.choice = tmp_.path() / "missing/out.json";
  EXPECT_EQ(save_file_dialog(dialog, request).error(), "Failed to write file: No such file or directory (os error 2)");

  EXPECT_EQ(save_file_dialog(dialog, args(R"({"defaultName":"a","content":"b","filterName":"c"})")).error(),
            "invalid args `extensions` for command `save_file_dialog`: command save_file_dialog missing required "
            "key extensions");
}

TEST_F(AppCommandsTest, OpenLocalDirCreatesTheDataFolder) {
  fakes::FakeFileManager files;
  EXPECT_EQ(*open_local_dir(files), "null");
  // The temporary home starts without this folder, so the command itself must have made it.
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_EQ(files.opened(), std::vector<fs::path>{data_dir()});
  files.refusal = "No such file or directory";
  EXPECT_EQ(open_local_dir(files).error(), "Failed to execute xdg-open: No such file or directory");
}

TEST_F(AppCommandsTest, SmallQueries) {
  lib::SharedState state;
  EXPECT_EQ(*get_setup_status(state), R"({"backendReady":false})");
  state.backend_ready = true;
  EXPECT_EQ(*get_setup_status(state), R"({"backendReady":true})");
  EXPECT_EQ(*take_store_notice(state), "null");
  // Taking the notice also removes it: the first call returns it, the second returns null again.
  state.store_notice.put({"salvaged", "/data/db.damaged-20261217-090507", 12, false, "kept 12 keys"});
  EXPECT_EQ(*take_store_notice(state),
            R"({"kind":"salvaged","damagedPath":"/data/db.damaged-20261217-090507","keysKept":12,"lossless":false,)"
            R"("summary":"kept 12 keys"})");
  EXPECT_EQ(*take_store_notice(state), "null") << "handed out once";
  EXPECT_EQ(*get_cpu_arch(), "\"x86_64\"");
  EXPECT_EQ(*is_paddle_ocr_supported(), "true");
  const std::string id = *get_machine_id();
  EXPECT_EQ(id.size(), 66u);
  EXPECT_EQ(id, *get_machine_id());
  const std::string info = *get_path_info();
  EXPECT_NE(info.find("\"dbPath\":\"" + db_dir().string() + "\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"os\":\"linux\""), std::string::npos);
  EXPECT_EQ(*write_frontend_error(args(R"({"error":"TypeError: x"})")), "null");
  // The error text ends up in a log below the state folder, not the data folder.
  EXPECT_NE(read(tmp_.path() / "state/com.mirabelquill.pro/logs/panic.log").find("TypeError: x"), std::string::npos);
}

// The store of the program: opened and readied as setup does.
void open_program_store(lib::DbState& state) {
  // The store is opened at the program's own path, which lies in the temporary home, and then
  // handed to the state that the commands use.
  auto store = setup::open_store(paths::get_db_path());
  ASSERT_TRUE(store) << store.error().to_string();
  state.manage(std::move(store).value());
}

TEST_F(AppCommandsTest, ResetLeavesAFreshStore) {
  lib::DbState state;
  open_program_store(state);
  ASSERT_TRUE(state.get()->put_raw("before", "x"));

  EXPECT_EQ(*reset_app(state), "null");
  // Taken anew after the reset, since the state now holds another store. The key from before is
  // gone, and the root group is there again.
  auto fresh = state.get();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh->get_raw("before"), std::nullopt);
  EXPECT_TRUE(*db::get_root_group(*fresh));
  ASSERT_TRUE(fresh->put_raw("after", "y"));
  // The test gives up its own pointer before the close, because a pointer still held keeps the
  // store in use.
  fresh.reset();

  // What was written to the fresh store is on disk.
  ASSERT_TRUE(state.close(std::chrono::seconds(10)));
  auto reopened = db::Database::open(db_dir());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*(*reopened)->get_raw("after"), "y");
  EXPECT_EQ(*(*reopened)->get_raw("before"), std::nullopt);
}

// Writers run through the reset: each takes the registered store for every
// write. No write that the store acknowledged after the reset returned may
// be missing once the store is reopened from disk.
TEST_F(AppCommandsTest, ResetLosesNoWriteMadeAfterIt) {
  lib::DbState state;
  open_program_store(state);
  std::atomic<bool> reset_done{false}, stop{false};
  std::atomic<int> refused{0};
  // One list for each writer. Only that writer touches it while the threads run, and the test
  // reads it after the joins, so no lock is needed.
  std::vector<std::vector<std::string>> acknowledged_after(4);
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // The number w is captured by value, because the loop changes it while the threads are
    // running.
    writers.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        // Read before the store is fetched and written. Read afterwards, it could be true for a
        // write that had gone to the old store, and the test would then miss a key that was
        // rightly deleted.
        const bool after = reset_done.load();
        auto store = state.get();
        // While the reset swaps the stores there may be none registered; the writer counts that
        // and tries again.
        if (!store) {
          ++refused;
          continue;
        }
        const std::string key = "w" + std::to_string(w) + "-" + std::to_string(i);
        // A key is recorded only if the store accepted it and the reset had already returned.
        if (store->put_raw(key, "v") && after) acknowledged_after[w].push_back(key);
        if (after && acknowledged_after[w].size() >= 200) return;
      }
    });
  }
  // Gives the writers time to be busy with the old store when the reset begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(*reset_app(state), "null");
  reset_done = true;
  // Each writer ends by itself once it has 200 recorded keys, which is why the count below is
  // exact.
  for (auto& t : writers) t.join();
  stop = true;

  ASSERT_TRUE(state.close(std::chrono::seconds(10)));
  auto reopened = db::Database::open(db_dir());
  ASSERT_TRUE(reopened);
  for (const auto& keys : acknowledged_after) {
    EXPECT_EQ(keys.size(), 200u);
    for (const auto& key : keys) EXPECT_EQ(*(*reopened)->get_raw(key), "v") << key;
  }
}

TEST_F(AppCommandsTest, ResetWaitsForUsersAndGivesUpWithoutDeleting) {
  lib::DbState state;
  open_program_store(state);
  ASSERT_TRUE(state.get()->put_raw("kept", "x"));
  auto held = state.get();  // a user that does not let go
  EXPECT_EQ(reset_app(state, std::chrono::milliseconds(50)).error(),
            "Failed to remove database directory: the store is still in use");
  // After giving up, the state still offers the store, with its data. The pointer made here lives
  // only to the end of the statement, so it does not block the next reset.
  ASSERT_TRUE(state.get());
  EXPECT_EQ(*state.get()->get_raw("kept"), "x");
  // It is the same object as before, not one reopened from the files.
  EXPECT_EQ(state.get().get(), held.get());

  // A user that lets go while the reset waits.
  std::thread user([held = std::move(held)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.reset();
  });
  // Called with the default waiting time, which has to outlast the 50 milliseconds for which the
  // thread keeps the store.
  EXPECT_EQ(*reset_app(state), "null");
  user.join();
  EXPECT_EQ(*state.get()->get_raw("kept"), std::nullopt);
}

}  // namespace
}  // namespace mq::commands

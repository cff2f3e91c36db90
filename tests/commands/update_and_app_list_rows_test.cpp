// The update and application-list rows through the dispatcher: the restart
// answers only its failure, the running version, and the list that a
// refresh fills.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/table.hpp"
#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/windows.hpp"
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::commands {
namespace {

namespace fs = std::filesystem;

class UpdateAndAppListRows : public ::testing::Test {
 protected:
  UpdateAndAppListRows() {
    fs::create_directories(tmp_.path() / "applications");
    state_.app = &app_;
  }

  // "ok <json>", "error <text>", or "none" when the handler gave no answer.
  std::string call(std::string_view name) {
    // Every row called here is synchronous: answered, if at all, before
    // dispatch returns.
    std::string answer = "none";
    EXPECT_TRUE(dispatcher_.dispatch(name, records::CommandArgs(records::Value::object()),
                                     [&](lib::CommandResult r) { answer = r ? "ok " + *r : "error " + r.error(); }));
    return answer;
  }

  vellum::testing::TempDir tmp_;
  lib::SharedState state_;
  int restarts_ = 0;
  std::optional<std::string> restart_failure_;
  UpdateServices updates_{.make_updater = [] { return base::unexpected(std::string("unused")); },
                          .version = "5.3.2",
                          .restart = [this]() -> base::Result<void, std::string> {
                            ++restarts_;
                            if (restart_failure_) return base::unexpected(*restart_failure_);
                            return {};
                          }};
  std::shared_ptr<applications::AppList> apps_ = applications::AppList::create(
      std::make_unique<applications::XdgListing>([this] {
        return applications::SearchFolders{.data = {tmp_.path()}, .path = ""};
      }),
      tmp_.path() / "cache" / "app_cache.json");
  lib::CommandTable table_ = [this] {
    lib::CommandTable table;
    register_update_commands(table, updates_);
    register_application_list_commands(table, *apps_);
    return table;
  }();
  lib::Runtime runtime_{2};
  lib::Dispatcher dispatcher_{table_, state_, runtime_};
  fakes::FakeWindows windows_;
  fakes::RecordingEvents events_;
  fakes::FakeMonitors monitors_;
  lib::AppHandle app_{windows_, events_, runtime_, monitors_};
};

TEST_F(UpdateAndAppListRows, RestartIsAnsweredOnlyWhenItFails) {
  EXPECT_EQ(call("restart_app"), "none");
  restart_failure_ = "sh: not found";
  EXPECT_EQ(call("restart_app"), "error sh: not found");
  EXPECT_EQ(restarts_, 2);
  EXPECT_EQ(call("get_current_version"), "ok \"5.3.2\"");
}

TEST_F(UpdateAndAppListRows, TheListIsEmptyUntilARefreshHasFinished) {
  std::ofstream(tmp_.path() / "applications" / "editor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/sh %F\n";
  EXPECT_EQ(call("get_app_list"), "ok []");
  EXPECT_EQ(call("refresh_app_cache"), "ok null");
  apps_->wait_for_refreshes(1);
  const std::string listed = call("get_app_list");
  EXPECT_TRUE(listed.starts_with("ok [")) << listed;
  EXPECT_NE(listed.find(R"("name":"Editor")"), std::string::npos) << listed;
  EXPECT_TRUE(fs::exists(tmp_.path() / "cache" / "app_cache.json"));
}

}  // namespace
}  // namespace mq::commands

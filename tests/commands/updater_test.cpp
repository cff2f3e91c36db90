#include "commands/updater.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/fake_updater.hpp"
#include "fakes/recording_events.hpp"
#include "tray/pending_update.hpp"

namespace mq::commands {
namespace {

using fakes::release;
using fakes::UpdaterScript;

std::vector<std::string> progress(const fakes::RecordingEvents& events) {
  std::vector<std::string> out;
  for (const auto& e : events.events()) {
    EXPECT_EQ(e.label, "");  // to every window
    EXPECT_EQ(e.name, "selfupdate-progress");
    out.push_back(e.payload);
  }
  return out;
}

TEST(UpdateCommandsTest, CheckAnswersThreeValues) {
  auto script = std::make_shared<UpdaterScript>();
  const auto make = fakes::fake_updaters(script);
  EXPECT_EQ(check_for_update(make).value(), R"([false,"",""])");
  script->check = std::optional(release("5.4.0", "Faster \"search\""));
  EXPECT_EQ(check_for_update(make).value(), R"([true,"5.4.0","Faster \"search\""])");
  script->check = std::optional(release("5.4.0"));
  EXPECT_EQ(check_for_update(make).value(), R"([true,"5.4.0",""])");
  script->check = base::unexpected(std::string("network down"));
  EXPECT_EQ(check_for_update(make).error(), "network down");
  script->setup_error = "bad key";
  EXPECT_EQ(check_for_update(make).error(), "bad key");
}

TEST(UpdateCommandsTest, ProgressIsAFractionPerChunk) {
  struct Case {
    std::vector<std::size_t> chunks;
    std::optional<std::uint64_t> length;
    std::vector<std::string> events;
  } cases[] = {
      {{100, 300, 600}, 1000, {R"({"data":0.1})", R"({"data":0.4})", R"({"data":1.0})"}},
      {{100, 300}, std::nullopt, {}},
      {{10, 20}, 0, {R"({"data":null})", R"({"data":null})"}},
  };
  for (const auto& c : cases) {
    for (bool install : {false, true}) {
      auto script = std::make_shared<UpdaterScript>();
      script->check = std::optional(release("5.4.0"));
      script->chunks = c.chunks;
      script->declared_length = c.length;
      fakes::RecordingEvents events;
      const auto make = fakes::fake_updaters(script);
      const auto result = install ? download_and_install_update(make, events) : download_update(make, events);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, install ? "null" : "[1,2,255]");
      EXPECT_EQ(progress(events), c.events);
    }
  }
}

TEST(UpdateCommandsTest, FailuresAndNoUpdate) {
  tray::clear_pending_update();
  for (bool install : {false, true}) {
    auto script = std::make_shared<UpdaterScript>();
    script->chunks = {5};
    script->declared_length = 5;
    fakes::RecordingEvents events;
    const auto make = fakes::fake_updaters(script);
    const auto run = [&] { return install ? download_and_install_update(make, events) : download_update(make, events); };

    EXPECT_EQ(run().error(), kNoUpdateAvailable);
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(script->downloads, 0);

    script->check = std::optional(release("5.4.0"));
    script->download_error = "the package signature does not match";
    EXPECT_EQ(run().error(), "the package signature does not match");
    EXPECT_EQ(script->installs, 0);
    if (install) {
      script->download_error.reset();
      script->install_error = "cannot update itself";
      EXPECT_EQ(run().error(), "cannot update itself");
    }
    EXPECT_EQ(tray::get_pending_update(), std::nullopt);  // the commands never touch it
  }
}

TEST(UpdateCommandsTest, LogLinesVersionAndRestart) {
  auto script = std::make_shared<UpdaterScript>();
  script->check = std::optional(release("5.4.0"));
  fakes::RecordingEvents events;
  base::log::ScopedCapture capture;
  ASSERT_TRUE(download_update(fakes::fake_updaters(script), events));
  ASSERT_TRUE(download_and_install_update(fakes::fake_updaters(script), events));
  int restarts = 0;
  restart_app([&] { ++restarts; });
  EXPECT_EQ(restarts, 1);
  std::vector<std::string> lines;
  for (const auto& l : capture.sink().lines()) {
    if (l.target == "mirabelquill_lib::commands::updater" && l.level == base::log::Level::Info) lines.push_back(l.message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Update download complete",
                                             "Update download complete, preparing to install...",
                                             "Restarting application..."}));
  EXPECT_EQ(get_current_version("5.3.2").value(), "\"5.3.2\"");
}

}  // namespace
}  // namespace mq::commands

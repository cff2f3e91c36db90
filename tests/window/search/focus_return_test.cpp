/*
 * Checks how the application in front is remembered and later given the focus back, with no real
 * windows. One scripted fake serves both as the source of the active window and as the activator,
 * and counts its looks and activation requests. Time comes from a virtual clock, so waits are
 * exact and cost nothing. A test first saves a process, then restores with or without waiting, and
 * compares the log, the requests and the elapsed time.
 */
#include "window/search/focus_return.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/log.hpp"
#include "fakes/scripted_foreground.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::window::search {
namespace {

using base::log::Level;
using namespace std::chrono_literals;

class FocusReturnTest : public ::testing::Test {
 protected:
  // Puts an application in front, saves it, then puts another one there, so that a later wait
  // cannot succeed just because the target never left the front.
  void save(std::uint32_t pid, std::string name = "Editor") {
    foreground.active = platform::ActiveWindow{std::move(name), "editor", "/usr/bin/editor", pid};
    focus.save_last_window_pid();
    foreground.active = platform::ActiveWindow{"Other", "other", "/usr/bin/other", 999};  // our window opens
  }

  base::log::ScopedCapture capture;
  fakes::ScriptedForeground foreground;
  fakes::VirtualClock clock;
  // Declared after the fakes, which must exist before they are passed to it.
  FocusReturn focus{foreground, foreground, clock};
};

TEST_F(FocusReturnTest, SavesOnlyAnIdentifiedForeignApplication) {
  EXPECT_EQ(focus.last_window_pid(), 0u);
  save(4242, "Text Editor");
  EXPECT_EQ(focus.last_window_pid(), 4242u);
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Window] Saved last window PID: 4242 (Text Editor)"));

  // Three reasons to skip a save: our own pid, a name of ours under a foreign pid, and pid 0. Each
  // must leave 4242 in place.
  save(static_cast<std::uint32_t>(::getpid()), "Viewer");  // one of ours
  save(31, "MirabelQuill Helper");                        // ours by name
  save(0, "");                                            // an unidentified process
  EXPECT_EQ(focus.last_window_pid(), 4242u) << "nothing clears the saved pid";
}

TEST_F(FocusReturnTest, RestoreLogsWhatActivationAnswered) {
  focus.restore_focus();
  EXPECT_TRUE(foreground.activated.empty());
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] No last window PID to restore"));

  save(77);
  struct Case {
    platform::Activation outcome;
    Level level;
    const char* line;
  };
  // The saved pid survives each attempt, whatever the outcome, so the three rounds ask for 77
  // three times.
  for (const Case& c : {Case{platform::Activation::Requested, Level::Debug, "[Window] X11: restored focus to PID 77"},
                        Case{platform::Activation::Refused, Level::Warn,
                             "[Window] X11: SetForegroundWindow failed for PID 77"},
                        Case{platform::Activation::NoWindow, Level::Warn,
                             "[Window] X11: no visible window found for PID 77"}}) {
    foreground.activation = c.outcome;
    focus.restore_focus();
    EXPECT_TRUE(capture.sink().contains(c.level, c.line)) << c.line;
  }
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Restoring focus to PID: 77"));
  EXPECT_EQ(foreground.activated, (std::vector<std::uint32_t>{77, 77, 77}));
  EXPECT_EQ(foreground.looks, 0) << "restore_focus does not wait";
}

TEST_F(FocusReturnTest, WaitWithNothingSavedReturnsAtOnce) {
  EXPECT_FALSE(focus.restore_focus_and_wait(1000ms));
  EXPECT_EQ(clock.elapsed(), 0ms);
  EXPECT_TRUE(foreground.activated.empty());
  EXPECT_EQ(foreground.looks, 0);
}

TEST_F(FocusReturnTest, WaitPollsEveryTwentyMillisecondsUntilTheProcessIsInFront) {
  save(77);
  // The looks fall at 0, 20, 40 and 60 ms, so success on the fourth means 60 ms have passed.
  foreground.in_front_from_look = 4;
  EXPECT_TRUE(focus.restore_focus_and_wait(1000ms));
  EXPECT_EQ(clock.elapsed(), 60ms);
  EXPECT_EQ(foreground.looks, 4);
  EXPECT_EQ(foreground.activated.size(), 1u) << "focus is requested once";
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Target window focused after 60ms"));
}

TEST_F(FocusReturnTest, WaitGivesUpAtTheTimeOut) {
  save(77);
  EXPECT_FALSE(focus.restore_focus_and_wait(0ms));
  EXPECT_EQ(foreground.looks, 0) << "the time-out is checked before each look";
  EXPECT_EQ(foreground.activated.size(), 1u);

  // The first wait used no time, so the clock still stands at 0. Looks at 0, 20 and so on up to
  // 980 ms make 50; at 1000 ms the time-out is noticed before another look.
  EXPECT_FALSE(focus.restore_focus_and_wait(1000ms));
  EXPECT_EQ(clock.elapsed(), 1000ms);
  EXPECT_EQ(foreground.looks, 50);
  EXPECT_EQ(foreground.activated.size(), 2u);
  EXPECT_TRUE(capture.sink().contains(Level::Warn, "[Window] Timeout waiting for window focus (pid=77, 1000ms)"));
}

}  // namespace
}  // namespace mq::window::search

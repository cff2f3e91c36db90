/*
 * Checks which window counts as the program's own, how the active-window queries read the window
 * facility, and how the active application is compared with a list of configured names. The
 * predicate test passes windows straight in. The others put a fake facility in front of the
 * queries, where show() sets the window that later lookups return and fail() makes them fail.
 * Results are read together with the captured log, because several outcomes share a return value
 * and differ in the line they write.
 */
#include "foreground_window/foreground_window.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/log.hpp"
#include "fakes/fake_foreground_window.hpp"

namespace mq::foreground_window {
namespace {

using base::log::Level;

// The name has capitals and the path does not, so a lower-case entry can match by path while one
// in another case has to fall through to the name.
const ActiveWindow kXterm{"XTerm", "xterm", "/usr/bin/xterm", 4242};

// Read at run time because the process id differs between runs; the cast turns the signed pid_t
// into the unsigned type the windows carry.
std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// The process id, the application name, the executable name and the path can each settle the
// answer alone. Rows with pid 1 leave the decision to the strings: "The RADI Dizediru helper"
// matches inside the name without regard to case, whereas "Radi" and "dizediru" in separate fields
// do not add up to a match.
TEST(IsSelfWindow, FirstMatchingTestDecides) {
  struct Case {
    ActiveWindow window;
    bool ours;
  };
  const std::vector<Case> cases = {
      {{"Whatever", "whatever", "/usr/bin/whatever", own_pid()}, true},  // this process, whatever its name
      {{"MirabelQuill", "", "", 1}, true},
      {{"The RADI Dizediru helper", "helper", "/usr/bin/helper", 1}, true},
      {{"Shortcut", "shortcut", "/usr/bin/shortcut", 1}, false},
      {{"Editor", "MirabelQuill-bin", "/usr/bin/other", 1}, true},
      {{"Editor", "editor", "/opt/MIRABELQUILL-tools/editor", 1}, true},  // the folder's name is enough
      {{"Radi", "dizediru", "/usr/bin/radi", 1}, false},                  // the words apart are not
      {{}, false},                                                         // unidentified
      {kXterm, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_self_window(c.window), c.ours) << c.window.name << " / " << c.window.path;
  }
}

// One lookup for get_active_window, two for the pid checks against kXterm and one after the window
// changed make the four expected. An answer kept from an earlier call would lower that count and
// still report 4242 after the switch.
TEST(ActiveWindowQueries, AskTheFacilityOnEveryCall) {
  fakes::FakeForegroundWindow facility;
  facility.show(kXterm);
  EXPECT_EQ(get_active_window(facility), kXterm);
  EXPECT_TRUE(is_active_window_pid(facility, 4242));
  EXPECT_FALSE(is_active_window_pid(facility, 4243));
  facility.show({"Other", "other", "/usr/bin/other", 4243});
  EXPECT_TRUE(is_active_window_pid(facility, 4243));
  EXPECT_EQ(facility.lookups(), 4);
}

// An empty optional means the window was left out as our own, while a default ActiveWindow means
// that one was found but could not be identified. Callers can tell the two apart, so the results
// must not be merged.
TEST(ActiveWindowQueries, OwnWindowIsSkippedAndTheUnidentifiedOneIsNot) {
  base::log::ScopedCapture capture(Level::Debug);
  fakes::FakeForegroundWindow facility;
  // Neither the names nor the path resemble the program's, so the process id alone makes this
  // window ours.
  facility.show({"Shell", "mq", "/opt/mq", own_pid()});
  EXPECT_EQ(get_active_window_excluding_self(facility), std::nullopt);
  EXPECT_TRUE(is_own_app_active(facility));
  EXPECT_TRUE(is_active_window_pid(facility, own_pid()));  // own windows are not excluded here
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Skipped self window: pid=" +
                                                        std::to_string(own_pid()) + ", name='Shell'"));

  facility.show({});
  EXPECT_EQ(get_active_window_excluding_self(facility), ActiveWindow{});
  EXPECT_FALSE(is_own_app_active(facility));
}

// A failed lookup becomes an empty optional or false and does not reach the caller as an error.
// Five queries are made and five lines are expected, so a query that asked twice or warned twice
// would break the count.
TEST(ActiveWindowQueries, FacilityFailureMeansNoApplicationKnownAndWarnsOncePerCall) {
  base::log::ScopedCapture capture(Level::Warn);
  fakes::FakeForegroundWindow facility;
  facility.fail("no display");
  EXPECT_EQ(get_active_window(facility), std::nullopt);
  EXPECT_EQ(get_active_window_excluding_self(facility), std::nullopt);
  // Asking for pid 0 makes sure that a failure is not taken for a window whose pid is zero.
  EXPECT_FALSE(is_active_window_pid(facility, 0));
  EXPECT_FALSE(is_own_app_active(facility));
  EXPECT_FALSE(is_active_app_listed(facility, {"xterm"}));
  EXPECT_EQ(capture.sink().lines().size(), 5u);
  EXPECT_TRUE(capture.sink().contains(Level::Warn, "[Window] Failed to get active window: no display"));
}

// An entry is compared with the path first, then the application name, then the process name, and
// the log line tells which comparison succeeded. For "xTERM" the path "/usr/bin/xterm" fails on
// case, and the name "XTerm" then matches. For "Gedit-BIN" both path and name fail, which leaves
// "gedit-bin".
TEST(IsActiveAppListed, MatchesPathBothWaysWithCaseAndNamesWithoutAsciiCase) {
  struct Case {
    ActiveWindow window;
    std::vector<std::string> apps;
    bool listed;
    std::string log;  // the debug line of the match, when listed
  };
  // The path test works in both directions: the second row's entry is longer than the path and
  // contains it, though the log keeps the same wording. Every string contains the empty string, so
  // an empty entry or an empty path would match everything if it were compared like the others.
  const std::vector<Case> cases = {
      {kXterm, {"xterm"}, true, "[Window] Matched path: /usr/bin/xterm contains xterm"},
      {kXterm, {"/usr/bin/xterm --class X"}, true, "[Window] Matched path: /usr/bin/xterm contains /usr/bin/xterm --class X"},
      {kXterm, {"/usr/bin/XTerm"}, false, ""},  // paths keep their case
      {kXterm, {"xTERM"}, true, "[Window] Matched app name: XTerm"},
      {{"Gedit", "gedit-bin", "/opt/g/run", 7}, {"GEDIT"}, true, "[Window] Matched app name: Gedit"},
      {{"Gedit", "gedit-bin", "/opt/g/run", 7}, {"Gedit-BIN"}, true, "[Window] Matched process name: gedit-bin"},
      {{"Éditeur", "ed", "/opt/e", 7}, {"éditeur"}, false, ""},  // only ASCII letters ignore case
      {{"Éditeur", "ed", "/opt/e", 7}, {"Éditeur"}, true, "[Window] Matched app name: Éditeur"},
      {kXterm, {"firefox", "xterm"}, true, "[Window] Matched path: /usr/bin/xterm contains xterm"},
      {kXterm, {}, false, ""},
      {kXterm, {""}, false, ""},                                 // an empty entry names nothing
      {{"Hidden", "hidden", "", 9}, {"firefox", "gedit"}, false, ""},  // an unknown path contains nothing
      {{"Hidden", "hidden", "", 9}, {"hidden"}, true, "[Window] Matched app name: Hidden"},
      {{}, {"xterm"}, false, ""},
  };
  // The capture is new for each row, so a match line left by an earlier row cannot satisfy this
  // one.
  for (const auto& c : cases) {
    base::log::ScopedCapture capture(Level::Debug);
    fakes::FakeForegroundWindow facility;
    facility.show(c.window);
    EXPECT_EQ(is_active_app_listed(facility, c.apps), c.listed) << c.window.path << " / " << ::testing::PrintToString(c.apps);
    if (c.listed) {
      EXPECT_TRUE(capture.sink().contains(Level::Debug, c.log)) << c.log;
    }
    // This line is expected for unlisted windows too, including the unidentified one, whose three
    // fields are then blank.
    EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Active: name=" + c.window.name + ", path=" +
                                                          c.window.path + ", exec=" + c.window.exec_name));
  }
}

}  // namespace
}  // namespace mq::foreground_window

#include "window/search/search_window.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "commands/search.hpp"
#include "fakes/recording_window_ops.hpp"

namespace mq::window::search {
namespace {

using base::log::Level;
using Steps = std::vector<std::string>;

records::CommandArgs args(std::string_view json) { return records::CommandArgs(records::Value::parse(json)); }

class SearchWindowTest : public ::testing::Test {
 protected:
  base::log::ScopedCapture capture;
  fakes::Steps steps;
  fakes::RecordingWindowOps windows{steps};
  fakes::RecordingFocus focus{steps};
};

TEST_F(SearchWindowTest, HeightFollowsTheResultCountAndKeepsThePosition) {
  windows.add_window("search", true);
  for (auto [count, height] : {std::pair{0, 152}, {1, 216}, {2, 304}, {4, 480}, {5, 568}, {6, 568}, {1000, 568}}) {
    ASSERT_EQ(commands::set_search_window_height(windows, args(fmt::format(R"({{"resultCount":{}}})", count))).value(),
              "null");
    EXPECT_EQ(steps.take(), Steps{fmt::format("size search 720x{}", height)}) << count;
    EXPECT_TRUE(capture.sink().contains(
        Level::Debug, fmt::format("[Window] Setting search window height: {} (result_count={})", height, count)));
  }
  EXPECT_EQ(search_window_height(UINT64_MAX), 568);
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Command] set_search_window_height: 1000"));

  EXPECT_EQ(commands::set_search_window_height(windows, args(R"({"resultCount":-1})")).error().rfind(
                "invalid args `resultCount` for command `set_search_window_height`", 0),
            0u);
  EXPECT_TRUE(steps.take().empty());
}

TEST_F(SearchWindowTest, ToggleTwiceOpensCentredAtTheEmptyHeightThenHidesAndGivesTheFocusBack) {
  windows.add_window("search");
  ASSERT_EQ(commands::toggle_search_window(windows, focus, args("{}")).value(), "null");
  EXPECT_EQ(steps.take(), (Steps{"size search 720x152", "center search", "show search", "focus search",
                                 "emit search-window-opened null"}));
  EXPECT_TRUE(windows.visible("search"));

  ASSERT_EQ(commands::toggle_search_window(windows, focus, args("{}")).value(), "null");
  EXPECT_EQ(steps.take(), (Steps{"hide search", "restore focus"}));
  EXPECT_FALSE(windows.visible("search"));
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Command] toggle_search_window called"));
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Showing search window"));
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Hiding search window"));
}

TEST_F(SearchWindowTest, MissingWindowAndUnreadableVisibility) {
  toggle(windows, focus);
  set_height(windows, 3);
  EXPECT_TRUE(steps.take().empty());
  EXPECT_TRUE(capture.sink().contains(Level::Warn, "[Window] Search window not found"));

  windows.add_window("search");
  windows.fail_visibility("the shell has stopped");
  toggle(windows, focus);
  EXPECT_EQ(steps.take(), (Steps{"show search", "focus search"}));
  EXPECT_TRUE(capture.sink().contains(Level::Error,
                                      "[Window] Failed to check search window visibility: the shell has stopped"));
}

}  // namespace
}  // namespace mq::window::search

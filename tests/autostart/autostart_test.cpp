// The autostart entry's text: what the desktop's reader gets back from it,
// whatever the program's path holds. (A '%' is written "%%", as the format
// asks and GLib reads it; the application list's reader keeps quoted text
// as it is, so it is not among the paths here.)
#include "autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/desktop_entry.hpp"

namespace mq::autostart {
namespace {

TEST(AutostartEntryText, ExecStartsTheProgramWhateverItsPathHolds) {
  for (const std::string program : {"/usr/bin/mirabelquill", "/home/ann/Apps/Mirabel Quill.AppImage",
                                    R"(/opt/a"b`c$d\e/mq)", "/tmp/\xc3\xa9t\xc3\xa9/mq"}) {
    auto text = entry_text(program);
    ASSERT_TRUE(text.has_value()) << program;
    const auto entry = applications::parse_desktop_entry(*text);
    ASSERT_TRUE(entry.has_value()) << *text;
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "MirabelQuill");
    EXPECT_FALSE(entry->hidden);
    EXPECT_FALSE(entry->autostart_disabled);
    ASSERT_TRUE(entry->exec.has_value());
    EXPECT_EQ(applications::split_exec(*entry->exec), std::vector<std::string>{program}) << *entry->exec;
  }
}

TEST(AutostartEntryText, APathWithALineBreakIsRefused) {
  auto text = entry_text("/opt/mq\nExec=/bin/evil");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "Cannot start /opt/mq\nExec=/bin/evil at sign-in: its path holds a line break");
}

}  // namespace
}  // namespace mq::autostart

// Insertions on a real X server: the executor with the XTest simulator and
// the X11 clipboard, into an xterm running `cat > FILE`.
//
// The terminal hands cat every byte as it comes (no line editing), so the
// file holds the whole key stream: the typed text, the Backspaces (DEL or
// ^H) and the pasted text, in the order the terminal received them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "expansion/runner.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_sound.hpp"
#include "fakes/recording_stats.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"
#include "keyboard/executor.hpp"
#include "keyboard/x11_terminal.hpp"
#include "platform/x11/clipboard.hpp"
#include "platform/x11/xtest_simulator.hpp"
#include "support/x11_display.hpp"

namespace mq::keyboard {
namespace {

using mq::testing::X11Display;

// The text the key stream leaves: each Backspace erases the byte before it.
std::string typed(const std::string& stream) {
  // Folds the raw stream as a line editor would: "hello sig " followed by four erase bytes and
  // "Signature" becomes "hello Signature". Both erase codes count, since a terminal may send
  // either for Backspace.
  std::string text;
  for (const char c : stream) {
    if (c == '\x7f' || c == '\b') {
      // A Backspace with nothing before it is dropped, as pop_back on an empty string is
      // undefined. It takes one byte, so the folding suits single-byte characters.
      if (!text.empty()) text.pop_back();
    } else {
      text += c;
    }
  }
  return text;
}

records::TriggerEntry entry(std::string abbr_prefix, std::string content, std::string env = "plain") {
  records::TriggerEntry e;
  e.file.key = "file_1";
  e.file.super_key = "snippet_1";
  e.file.content = std::move(content);
  e.file.env = std::move(env);
  e.abbr_prefix = std::move(abbr_prefix);
  return e;
}

// The X display is shared by the suite, while each test gets its own terminal, clipboard
// connection and executor. Tests send actions, call finish(), then look at the file and the
// selections.
class ExecutorX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new X11Display(); }
  static void TearDownTestSuite() { delete display_; }

  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Without line editing the typed bytes reach the file before any Return, which type() relies
    // on.
    terminal_ = std::make_unique<testing::Terminal>(*display_, "executor-" + test, "stty -icanon; ");
    auto simulator = platform::x11::XTestSimulator::open(display_->name());
    // A fatal failure here leaves SetUp at once; GoogleTest then skips the test body but still
    // runs TearDown, where resetting an empty executor_ does nothing.
    ASSERT_TRUE(simulator.has_value()) << simulator.error();
    simulator_ = std::move(*simulator);
    auto clipboard = platform::x11::X11Clipboard::open(display_->name());
    ASSERT_TRUE(clipboard.has_value()) << clipboard.error();
    clipboard_ = std::move(*clipboard);
    access_ = std::make_unique<ClipboardAccess>(*clipboard_);
    input_ = std::make_unique<Input>(*simulator_, base::system_clock());
    executor_ = std::make_unique<Executor>(
        ExecutorServices{*input_, *access_, sound_, runner_, fillins_, stats_, last_, base::system_clock()});

    // The user's own texts, served by xclip.
    set_selection("clipboard", "user text");
    set_selection("primary", "user selection");
  }

  void TearDown() override { executor_.reset(); }

  static void set_selection(const std::string& selection, const std::string& text) {
    // The text sits inside single quotes in the shell command, so it must not contain one. printf
    // %s adds no newline, which keeps the comparison below exact.
    ASSERT_EQ(display_->run({"sh", "-c", "printf %s '" + text + "' | xclip -i -selection " + selection}), 0);
    // xclip serves the selection from the background, so its exit alone does not show that the
    // text can be read yet.
    ASSERT_TRUE(X11Display::wait_until([&] { return selection_text(selection) == text; }));
  }

  static std::string selection_text(const std::string& selection, const std::string& target = {}) {
    std::vector<std::string> argv = {"xclip", "-o", "-selection", selection};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    try {
      return display_->output_of(argv);
    } catch (const std::runtime_error&) {  // xclip fails on a selection without the target
      // A failed read looks like an empty selection, which lets the polling in set_selection()
      // simply try again.
      return "";
    }
  }

  void type(const std::string& text) {
    ASSERT_EQ(display_->run({"xdotool", "type", "--delay", "10", text}), 0);
    // Compares the whole raw file, so this works only as the first input of a test, before any
    // Backspace or pasted text.
    ASSERT_TRUE(X11Display::wait_until([&] { return terminal_->contents() == text; })) << terminal_->contents();
  }

  // Lets the executor finish every action sent and its clipboard restore.
  void finish() { executor_.reset(); }

  bool file_shows(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10)) const {
    return X11Display::wait_until([&] { return typed(terminal_->contents()) == text; }, limit);
  }

  records::Config config_;
  static inline X11Display* display_ = nullptr;
  std::unique_ptr<testing::Terminal> terminal_;

  fakes::VirtualClock unused_clock_;
  // Members are initialized in declaration order: the clock comes before the journal, and the
  // journal before the fakes built on it.
  fakes::Journal journal_{unused_clock_};
  fakes::RecordingSound sound_{journal_};
  fakes::RecordingStats stats_{journal_};
  fakes::RecordingLastExpanded last_{journal_};
  fakes::RecordingLastWindow last_window_{journal_};
  expansion::CodeRunner runner_;
  fillin::FillInRequests fillins_{last_window_, base::system_clock()};
  std::unique_ptr<platform::x11::XTestSimulator> simulator_;
  std::unique_ptr<platform::x11::X11Clipboard> clipboard_;
  std::unique_ptr<ClipboardAccess> access_;
  std::unique_ptr<Input> input_;
  // Declared after the objects it is built from, so it is destroyed before them even without a
  // reset.
  std::unique_ptr<Executor> executor_;
};

TEST_F(ExecutorX11Test, ATypedAbbreviationIsReplacedAndTheUsersTextsComeBack) {
  type("hello sig ");
  executor_->send_action(Expand{entry("sig", "Signature"), config_, true});
  finish();
  // A single space before "Signature" means four characters went: "sig" and the Space typed after
  // it.
  EXPECT_TRUE(file_shows("hello Signature")) << terminal_->contents();
  EXPECT_EQ(selection_text("clipboard"), "user text");
  EXPECT_EQ(selection_text("primary"), "user selection");
}

TEST_F(ExecutorX11Test, RichTextOffersHtmlAndPastesItsMarkupAsPlainText) {
  executor_->send_action(Expand{entry("", "<b>bold</b>", "rich"), config_, false});
  // Unlike the expansion before it, this leaves its content on the clipboard, so the checks below
  // expect "copied" and not "user text".
  executor_->send_action(CopyOnly{entry("", "<i>copied</i>", "rich").file, config_});
  finish();
  EXPECT_TRUE(file_shows("<b>bold</b>")) << terminal_->contents();
  EXPECT_EQ(selection_text("clipboard", "TARGETS"), "TARGETS\nTIMESTAMP\nUTF8_STRING\nTEXT\nSTRING\ntext/html\n");
  EXPECT_EQ(selection_text("clipboard", "text/html"), "<i>copied</i>");
  EXPECT_EQ(selection_text("clipboard"), "<i>copied</i>");
}

TEST_F(ExecutorX11Test, TwoInsertionsBackToBackStillLeaveTheUsersText) {
  executor_->send_action(Expand{entry("", "one "), config_, false});
  // Sent without waiting for the first. If the second insertion took "one " for the user's
  // clipboard, that would come back at the end instead of "user text".
  executor_->send_action(Expand{entry("", "two"), config_, false});
  finish();
  EXPECT_TRUE(file_shows("one two")) << terminal_->contents();
  EXPECT_EQ(selection_text("clipboard"), "user text");
  EXPECT_EQ(selection_text("primary"), "user selection");
}

// More than one X request: the terminal takes it in INCR pieces.
TEST_F(ExecutorX11Test, FiveMegabytesArePasted) {
  std::string text;
  text.reserve(5 * 1024 * 1024 + 64);
  // Numbered words make a lost, repeated or swapped piece show up as a mismatch. The last word,
  // "word486726 ", carries the text 7 bytes past 5 MiB (5242880), well within the 64 reserved.
  for (int i = 0; text.size() < 5 * 1024 * 1024; ++i) text += "word" + std::to_string(i) + " ";
  executor_->send_action(Expand{entry("", text), config_, false});
  finish();
  // Prints only the size on failure, as the contents could run to megabytes.
  EXPECT_TRUE(file_shows(text, std::chrono::seconds(60))) << terminal_->contents().size();
  EXPECT_EQ(selection_text("clipboard"), "user text");
}

}  // namespace
}  // namespace mq::keyboard

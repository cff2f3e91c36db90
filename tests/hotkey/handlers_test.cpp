/*
 * Presses hotkeys through the real handlers and checks the actions they take, in order, together
 * with the log. The fixture wires a handler's dependencies to recording fakes and small lambdas
 * which write into one shared journal, so steps from windows, clipboard and paste can be compared
 * as a single sequence. Settings live in an in-memory database, and background tasks are queued
 * until a test runs them. A test presses, then takes the steps, which also empties the journal for
 * the next press.
 */
#include "hotkey/handlers.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_window_ops.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "platform/data_protection.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::hotkey {
namespace {

using base::log::Level;
using platform::KeyState;

// The handlers' calls in order; no time passes here, so the journal's times
// are left out.
class Steps {
 public:
  void add(const std::string& step) { journal.add(step); }
  // Copies the entries before restarting the journal, so a call returns just the steps added since
  // the previous one. Each entry is cut after its first space, which drops the leading time; an
  // entry without a space stays whole, because npos + 1 wraps to 0 and nothing is erased.
  std::vector<std::string> take() {
    auto steps = journal.entries();
    journal.restart();
    for (auto& step : steps) step.erase(0, step.find(' ') + 1);
    return steps;
  }

  // Must stay above the journal, which is constructed from it.
  fakes::VirtualClock clock;
  fakes::Journal journal{clock};
};

// Member order matters here: the temporary directory comes before the database that keeps its key
// file there, the steps before the fakes that write to their journal, and deps_ last because it is
// built from the others.
class HotkeyHandlersTest : public ::testing::Test {
 protected:
  HotkeyHandlersTest() { windows_.add_window("main"); }

  // Builds a new handler for every press, so anything that carries over between presses lives in
  // the fixture's members and not in the handler.
  void press(HotkeyId id, KeyState state = KeyState::Pressed) { make_handler(id, deps_)(state); }
  bool logged(Level level, std::string_view message) { return capture_.sink().contains(level, message); }

  base::log::ScopedCapture capture_;
  vellum::testing::TempDir dir_;
  std::shared_ptr<db::Database> db_ = std::make_shared<db::Database>(
      vellum::memory::open(), std::make_shared<platform::DataProtection>(dir_.path() / "secret.key"));
  Steps steps_;
  fakes::RecordingWindowOps windows_{steps_.journal};
  fakes::RecordingLastWindow focus_{steps_.journal};
  LastExpandedSlot last_;
  // Holds the tasks handlers hand over; nothing runs until a test calls one, which lets it look at
  // the state before and after.
  std::vector<std::function<void()>> spawned_;
  // Both answers start as success. The lambdas in deps_ read them through this when called, so a
  // test can change them after the dependencies are built.
  base::Result<void, std::string> capture_answer_{};
  base::Result<void, std::string> paste_answer_{};
  HandlerDeps deps_{windows_,
                    focus_,
                    last_,
                    [this] { return db_; },
                    [this] { steps_.add("show clipboard window"); },
                    [this](std::function<void()> task) { spawned_.push_back(std::move(task)); },
                    [this] {
                      steps_.add("start capture");
                      return capture_answer_;
                    },
                    [this](std::string_view text) { steps_.add("clipboard " + std::string(text)); },
                    [this](std::string_view text) {
                      steps_.add("paste " + std::string(text));
                      return paste_answer_;
                    }};
};

// Goes through the whole hotkey table, so an entry added there is covered as well. Lines are
// filtered by target because other parts may log during the same time.
TEST_F(HotkeyHandlersTest, ReleasesDoNothingAndPressesLogTheirTrigger) {
  for (const HotkeySpec& hotkey : kHotkeys) press(hotkey.id, KeyState::Released);
  EXPECT_TRUE(steps_.take().empty());
  for (const auto& line : capture_.sink().lines()) EXPECT_NE(line.target, "mirabelquill_lib::hotkey") << line.message;

  press(HotkeyId::Main);
  EXPECT_TRUE(logged(Level::Debug, "[Hotkey] Main window hotkey triggered"));
  press(HotkeyId::Clipboard);
  EXPECT_TRUE(logged(Level::Debug, "[Hotkey] Clipboard hotkey triggered"));
}

// The fake window remembers whether it is shown, so the first press shows and focuses it and the
// second hides it.
TEST_F(HotkeyHandlersTest, MainWindowTogglesAndShowsWhenVisibilityIsUnknown) {
  press(HotkeyId::Main);
  press(HotkeyId::Main);
  EXPECT_EQ(steps_.take(), (std::vector<std::string>{"show main", "focus main", "hide main"}));
  EXPECT_TRUE(logged(Level::Debug, "[Hotkey] Showing main window"));
  EXPECT_TRUE(logged(Level::Debug, "[Hotkey] Hiding main window"));

  // When visibility cannot be read the handler chooses showing, so the user still gets a window;
  // the error line proves that the failed query was on the path taken.
  windows_.fail_visibility("gone");
  press(HotkeyId::Main);
  EXPECT_EQ(steps_.take(), (std::vector<std::string>{"show main", "focus main"}));
  EXPECT_TRUE(logged(Level::Error, "[Hotkey] Failed to check window visibility: gone"));
}

// Uses a separate journal and a window fake without "main", and borrows the remaining dependencies
// from the fixture. A missing window has to end in a warning with no window step or event.
TEST_F(HotkeyHandlersTest, WithoutAMainWindow) {
  Steps steps;
  fakes::RecordingWindowOps no_windows(steps.journal);
  HandlerDeps bare{no_windows,      focus_,           last_, deps_.store, deps_.show_clipboard_window, deps_.spawn,
                   deps_.start_capture, deps_.set_clipboard_text, deps_.paste_expansion};
  // Without a stored expansion the edit hotkey would stop at its own empty check and not reach the
  // search for the main window.
  last_.set_last_expanded({"snippet_1", "file_1", "sig", "Regards"});
  for (HotkeyId id : {HotkeyId::Main, HotkeyId::CreateSnippet, HotkeyId::CreateFromClipboard,
                      HotkeyId::EditLastExpanded}) {
    make_handler(id, bare)(KeyState::Pressed);
  }
  EXPECT_TRUE(steps.take().empty());
  EXPECT_TRUE(logged(Level::Warn, "[Hotkey] Main window not found"));
}

// Starts from the stored value instead of assuming a default, so the expected message is chosen
// from it: if expansion was on, the first press must report it disabled. The config is read again
// after each press to show that the change was stored, and the second press restores it.
TEST_F(HotkeyHandlersTest, AppHotkeyFlipsTextExpansion) {
  const bool before = db_->get_config()->enable_shortcut;
  press(HotkeyId::App);
  EXPECT_EQ(db_->get_config()->enable_shortcut, !before);
  EXPECT_TRUE(logged(Level::Info, before ? "[Hotkey] Text expansion disabled" : "[Hotkey] Text expansion enabled"));
  press(HotkeyId::App);
  EXPECT_EQ(db_->get_config()->enable_shortcut, before);
  EXPECT_TRUE(steps_.take().empty());  // no event
}

// The window is shown and focused before the event is sent. The edit press made while the slot is
// empty adds no steps, so four presses give three groups.
TEST_F(HotkeyHandlersTest, CreateAndEditShowMainAndTellThePage) {
  press(HotkeyId::CreateSnippet);
  press(HotkeyId::CreateFromClipboard);
  press(HotkeyId::EditLastExpanded);  // nothing expanded yet
  EXPECT_TRUE(logged(Level::Debug, "[Hotkey] No last expanded snippet to edit"));
  // The quote in the file key checks that the payload is escaped as JSON: file_"1 has to arrive as
  // file_\"1.
  last_.set_last_expanded({"snippet_1", "file_\"1", "sig", "Regards"});
  press(HotkeyId::EditLastExpanded);
  EXPECT_EQ(steps_.take(), (std::vector<std::string>{
                               "show main", "focus main", "emit create-snippet null",
                               "show main", "focus main", "emit create-from-clipboard null",
                               "show main", "focus main",
                               R"(emit edit-snippet {"snippetKey":"snippet_1","fileKey":"file_\"1"})"}));
}

// The text goes to the clipboard before the paste is asked for, and a failed paste does not undo
// that. The press with an empty slot adds nothing, and the two later ones add two steps each, four
// in all.
TEST_F(HotkeyHandlersTest, ReexpandPutsTheTextOnTheClipboardAndPastes) {
  press(HotkeyId::ReexpandLast);
  EXPECT_TRUE(logged(Level::Debug, "[Hotkey] No last expanded content to reexpand"));
  last_.set_last_expanded({"snippet_1", "file_1", "sig", "Best regards"});
  press(HotkeyId::ReexpandLast);
  EXPECT_TRUE(logged(Level::Info, "[Hotkey] Re-expanding last content: sig"));
  paste_answer_ = base::unexpected(std::string("no keyboard"));
  press(HotkeyId::ReexpandLast);
  EXPECT_TRUE(logged(Level::Error, "[Hotkey] Failed to reexpand: no keyboard"));
  EXPECT_EQ(steps_.take(), (std::vector<std::string>{"clipboard Best regards", "paste Best regards",
                                                     "clipboard Best regards", "paste Best regards"}));
}

// The last window is saved before either of the program's own windows appears. For search just
// that first step and the later show are fixed, so other steps may lie between them.
TEST_F(HotkeyHandlersTest, SearchClipboardAndCapture) {
  windows_.add_window("search");
  press(HotkeyId::Search);
  auto steps = steps_.take();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "save last window");
  EXPECT_NE(std::find(steps.begin(), steps.end(), "show search"), steps.end());

  press(HotkeyId::Clipboard);
  EXPECT_EQ(steps_.take(), (std::vector<std::string>{"save last window", "show clipboard window"}));

  // The failure can surface only once the queued task runs, so it is logged from inside the task
  // and not by the key press.
  capture_answer_ = base::unexpected(std::string("busy"));
  press(HotkeyId::Capture);
  EXPECT_TRUE(steps_.take().empty());  // handed to the runtime
  ASSERT_EQ(spawned_.size(), 1u);
  spawned_.front()();
  EXPECT_EQ(steps_.take(), std::vector<std::string>{"start capture"});
  EXPECT_TRUE(logged(Level::Error, "[Hotkey] Failed to start capture: busy"));
}

}  // namespace
}  // namespace mq::hotkey

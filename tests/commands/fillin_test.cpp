// The fill-in commands over a store and fakes of the shell and the executor.
#include "commands/fillin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "db/support.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_actions.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"
#include "fillin/parser.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using ::testing::ElementsAre;
using base::log::Level;

using testing::args;

// The positions belong to the content in open_form(), "Hi %filltext&name=who%! %cv%". The first
// variable follows three characters and is 19 long, so it spans 3 to 22; "! " takes two more, so
// `%cv%` spans 24 to 28. Changing that content means changing these numbers. The second variable
// carries no value, because it is filled from the clipboard.
constexpr std::string_view kAnswer =
    R"({"requestId":"req-1","variables":[{"varType":"text","raw":"%filltext&name=who%","start":3,"end":22,)"
    R"("row":0,"colStart":3,"colEnd":22,"name":"who","value":"Ann"},{"varType":"clipboard","raw":"%cv%",)"
    R"("start":24,"end":28,"row":0,"colStart":24,"colEnd":28,"name":"var_24"}]})";

// The journal collects window, focus and action events in one list, so tests can check their order
// across the services. Entries begin with the virtual clock's time, which is 0 until a test
// advances it. Members are declared in dependency order, as later ones hold references to earlier
// ones.
class FillInCommandsTest : public db::testing::FaultyDatabaseTest {
 protected:
  // The requests need a window handle before a form can be shown, and the form's window must exist
  // by then. "clip" is the text that `%cv%` later turns into.
  FillInCommandsTest() {
    windows_.add_window("fillin");
    requests_.set_app_handle(windows_);
    clipboard_.hold(platform::Selection::Clipboard, platform::ClipboardContent("clip"));
  }

  // Leaves one request pending under the id "req-1". Restarting the journal at the end drops what
  // showing the form recorded, so a test sees just the events of the command it calls.
  void open_form(bool copy_only = false) {
    const std::string content = "Hi %filltext&name=who%! %cv%";
    records::TriggerEntry entry;
    entry.abbr_prefix = "hi";
    if (copy_only) {
      requests_.show_copy_only(content, "plain", fillin::parse_variables(content));
    } else {
      // The entry's abbreviation and the 3 come back in the finished action as `abbr` and
      // `delete_count`.
      requests_.show_fillin_window(content, "plain", entry, 3, true);
    }
    journal_.restart();
  }

  base::log::ScopedCapture capture_;
  fakes::VirtualClock clock_;
  fakes::Journal journal_{clock_};
  fakes::RecordingWindows windows_{journal_};
  fakes::RecordingLastWindow last_window_{journal_};
  // The id source is fixed so that the constant answer above matches the pending request. Opening
  // a form again reuses the same id.
  fillin::FillInRequests requests_{last_window_, clock_, [] { return "req-1"; }};
  fakes::FakeClipboard clipboard_;
  keyboard::ClipboardAccess access_{clipboard_};
  fakes::RecordingActions actions_{&journal_};
  FillInCommandServices services_{windows_, last_window_, requests_, access_, actions_};
};

// The order is the point: the form has to be gone and the target window focused before the
// executor inserts, or the text could land in the form.
TEST_F(FillInCommandsTest, SubmitHidesTheFormGivesTheFocusBackThenInserts) {
  open_form();
  ASSERT_EQ(submit_fillin(*db, services_, args(kAnswer)).value(), "null");
  EXPECT_THAT(journal_.entries(), ElementsAre("0 window fillin hide",
                                              "0 window flush",  // before the thread blocks on the focus
                                              "0 restore focus and wait 1000", "0 action FillInComplete"));
  const auto action = std::get<fillin::FillInComplete>(actions_.actions().at(0));
  // "Ann" comes from the answer and "clip" from the clipboard; the text around the variables is
  // kept.
  EXPECT_EQ(action.content, "Hi Ann! clip");
  EXPECT_EQ(action.abbr, "hi");
  EXPECT_EQ(action.delete_count, 3u);
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[FillIn] Submit received: request_id=req-1"));
}

// Text that is only copied needs no target window, so the journal has no focus entry, whichever
// way the form was opened.
TEST_F(FillInCommandsTest, SubmitCopyOnlyLeavesTheFocusAlone) {
  for (const bool copy_only_request : {false, true}) {
    open_form(copy_only_request);
    ASSERT_EQ(submit_fillin_copy_only(*db, services_, args(kAnswer)).value(), "null");
    EXPECT_THAT(journal_.entries(), ElementsAre("0 window fillin hide", "0 window flush", "0 action FillInCopyOnly"));
  }
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[FillIn] Submit copy-only received: request_id=req-1"));
  // A copy-only request answered with submit_fillin stays copy-only.
  open_form(true);
  ASSERT_EQ(submit_fillin(*db, services_, args(kAnswer)).value(), "null");
  EXPECT_TRUE(std::holds_alternative<fillin::FillInCopyOnly>(actions_.actions().back()));
}

TEST_F(FillInCommandsTest, ARequestNoLongerPendingIsAnErrorAndChangesNoWindow) {
  // Unknown, then answered once already, then expired.
  EXPECT_EQ(submit_fillin(*db, services_, args(kAnswer)).error(), "No pending FillIn found for: req-1");
  open_form();
  ASSERT_EQ(submit_fillin(*db, services_, args(kAnswer)).value(), "null");
  journal_.restart();
  EXPECT_EQ(submit_fillin(*db, services_, args(kAnswer)).error(), "No pending FillIn found for: req-1");
  open_form(true);
  // Moving the clock alone is followed by an explicit prune, which is what removes the expired
  // request here.
  clock_.advance(std::chrono::seconds(301));
  requests_.prune_fillin_requests();
  journal_.restart();
  EXPECT_EQ(submit_fillin_copy_only(*db, services_, args(kAnswer)).error(), "No pending FillIn found for: req-1");
  EXPECT_TRUE(journal_.entries().empty());
  // The single action belongs to the one submit that succeeded; the three failed ones added none.
  EXPECT_EQ(actions_.actions().size(), 1u);
  EXPECT_TRUE(capture_.sink().contains(Level::Warn, "[FillIn] No pending FillIn found for: req-1"));
}

// The settings are read before the request is taken and before the form is hidden. If the request
// were taken first, the user's answer would be lost on a passing read error and the last submit
// here would find nothing.
TEST_F(FillInCommandsTest, UnreadableSettingsFailTheSubmitAndKeepTheForm) {
  open_form();
  faults->fail_get = true;
  EXPECT_EQ(submit_fillin(*db, services_, args(kAnswer)).error(), db::testing::kInjectedText);
  EXPECT_EQ(submit_fillin_copy_only(*db, services_, args(kAnswer)).error(), db::testing::kInjectedText);
  EXPECT_TRUE(journal_.entries().empty());
  faults->fail_get = false;
  ASSERT_EQ(submit_fillin(*db, services_, args(kAnswer)).value(), "null");  // still pending
  EXPECT_EQ(actions_.actions().size(), 1u);
}

TEST_F(FillInCommandsTest, CancelDropsTheRequestWithoutWaitingForTheFocus) {
  open_form();
  ASSERT_EQ(cancel_fillin(services_, args(R"({"requestId":"req-1"})")).value(), "null");
  // An unknown id gets the same reply and the same window events, so a stale form can still be
  // closed.
  ASSERT_EQ(cancel_fillin(services_, args(R"({"requestId":"unknown"})")).value(), "null");
  EXPECT_THAT(journal_.entries(), ElementsAre("0 window fillin hide", "0 window flush", "0 restore focus",
                                              "0 window fillin hide", "0 window flush", "0 restore focus"));
  EXPECT_FALSE(requests_.take("req-1").has_value());
}

// No form is open in this test, so these texts also show that arguments are read before the
// pending request is looked up: otherwise the error would be the one for a missing request.
TEST_F(FillInCommandsTest, ArgumentsAreChecked) {
  EXPECT_EQ(submit_fillin(*db, services_, args(R"({"variables":[]})")).error(),
            "invalid args `requestId` for command `submit_fillin`: command submit_fillin missing required key "
            "requestId");
  // The check stops at the prefix and leaves open which missing field of the variable is named.
  EXPECT_THAT(submit_fillin_copy_only(*db, services_, args(R"({"requestId":"r","variables":[{"varType":"x"}]})"))
                  .error(),
              ::testing::StartsWith("invalid args `variables` for command `submit_fillin_copy_only`: "));
  EXPECT_EQ(cancel_fillin(services_, args("{}")).error(),
            "invalid args `requestId` for command `cancel_fillin`: command cancel_fillin missing required key "
            "requestId");
  EXPECT_TRUE(journal_.entries().empty());
}

}  // namespace
}  // namespace mq::commands

// Fill-in requests and their answers over the fake shell: what a form shows
// and emits, what an answer turns into, and when requests expire.
#include "fillin/requests.hpp"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"
#include "fillin/answers.hpp"
#include "fillin/parser.hpp"

namespace mq::fillin {
namespace {

using ::testing::ElementsAre;
using base::log::Level;
using records::FillInVariable;
using std::chrono::seconds;

// The members a freshly parsed %filltext&name=who% leaves unset, in the order the event writes
// them. They are spliced in after "name" because the journal entry is compared as exact text.
// "value" is null too, as nobody has answered yet.
constexpr std::string_view kNulls =
    R"("default":null,"width":null,"rows":null,"isCheck":null,"options":null,"info":null,"format":null,)"
    R"("lang":null,"calc":null,"key":null,"modifiers":null,"value":null)";

// Fills in what an answer later hands back: the expected "snippet=snippet_1 file=file_1" comes
// from super_key and key. Both abbreviation members get the same text.
records::TriggerEntry entry(std::string abbr_prefix) {
  records::TriggerEntry e;
  e.file.key = "file_1";
  e.file.super_key = "snippet_1";
  e.file.abbr = abbr_prefix;
  e.abbr_prefix = abbr_prefix;
  return e;
}

// Wires the requests to recording fakes that share one journal, so a test can check the order of
// calls across the window, the event and the saved focus.
class FillInRequestsTest : public ::testing::Test {
 protected:
  // The fake has to know a window "fillin" before its calls are recorded, and the shell has to be
  // attached before a form can emit. Tests that need either one absent build their own
  // FillInRequests.
  FillInRequestsTest() {
    windows_.add_window("fillin");
    requests_.set_app_handle(windows_);
  }

  // The submitted form: the content's variables with these values.
  static std::vector<FillInVariable> answered(std::string_view content, std::vector<std::string> values) {
    // Values go to the tokens by position, not by name. With "%filltext&name=who%,%c% %cv%" and
    // {"Ann"}, only the text field is set, and the cursor and clipboard tokens stay without a
    // value. There must not be more values than tokens, as the index is not checked.
    auto variables = parse_variables(content);
    for (std::size_t i = 0; i < values.size(); ++i) variables[i].value = values[i];
    return variables;
  }

  std::optional<std::string> clipboard_ = "clip";
  // Looks at clipboard_ when called, not when built, so a test may change the text up to the
  // moment of the answer.
  ClipboardReader read_clipboard_ = [this] { return clipboard_; };
  base::log::ScopedCapture capture_;
  // Members are built in the order declared, and the clock goes to the journal, the journal to
  // both window fakes, and the clock and last window to requests_. Keep that order when adding to
  // them.
  fakes::VirtualClock clock_;
  fakes::Journal journal_{clock_};
  fakes::RecordingWindows windows_{journal_};
  fakes::RecordingLastWindow last_window_{journal_};
  int ids_ = 0;
  // Ids count up from req-1 in each test, since every test gets a new fixture. ids_ therefore also
  // gives the number of the latest request.
  FillInRequests requests_{last_window_, clock_, [this] { return "req-" + std::to_string(++ids_); }};
};

// Cursor, clipboard, key and snippet tokens ask the user nothing, so they open no form. The last
// two cases contain text that has_fillin_variables would find, yet they hold no complete token, so
// that search alone cannot decide.
TEST_F(FillInRequestsTest, AFormIsOpenedOnlyForInputFields) {
  const struct {
    std::string content;
    bool opens;
  } cases[] = {
      {"Dear %filltext&name=who%,", true},
      {"%fillarea%", true},
      {"%fillnote&default=read me%", true},
      {"%fillcheck&name=ok%", true},
      {"%fillmenu&opt=a&opt=b%", true},
      {"today %date&format=YYYY%", true},
      {"a%c%b %cv% %clavier&key=Tab% %s:&default=x%", false},
      {"%filltext incomplete", false},
      {"%datex", false},
  };
  for (const auto& c : cases) {
    // Entries pile up across the cases, so without this the ones that open nothing would still see
    // the earlier forms' entries.
    journal_.clear();
    EXPECT_EQ(requests_.show_fillin_window(c.content, "plain", std::nullopt, 0, false), c.opens) << c.content;
    // A refused form must leave no trace at all, not even a saved last window.
    EXPECT_EQ(journal_.entries().empty(), !c.opens) << c.content;
  }
}

TEST_F(FillInRequestsTest, OpeningAFormRemembersTheFocusShowsTheWindowAndEmitsTheRequest) {
  ASSERT_TRUE(requests_.show_fillin_window("Hi %filltext&name=who%!", "plain", entry("sig"), 4, true));
  // The order matters: the last window is saved before the form takes the focus, or the form
  // itself could be remembered. The token starts after "Hi " at 3 and is 19 characters long, hence
  // the end at 22.
  EXPECT_THAT(
      journal_.entries(),
      ElementsAre("0 save last window", "0 window fillin center", "0 window fillin show", "0 window fillin focus",
                  std::string(R"(0 emit fillin-request {"requestId":"req-1","content":"Hi %filltext&name=who%!",)") +
                      R"("env":"plain","variables":[{"varType":"text","raw":"%filltext&name=who%","start":3,)" +
                      R"("end":22,"row":0,"colStart":3,"colEnd":22,"name":"who",)" + std::string(kNulls) + "}]}"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Showing FillIn window"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Emitted fillin-request: req-1"));

  // The entry, the erase count and the pending flag are not in the event. They wait here under the
  // id until the answer comes, and taking them removes them, so a second take finds nothing.
  const auto pending = requests_.take("req-1");
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->entry, entry("sig"));
  EXPECT_EQ(pending->erase_count, 4u);
  EXPECT_TRUE(pending->abbreviation_pending);
  EXPECT_FALSE(pending->copy_only);
  EXPECT_FALSE(requests_.take("req-1").has_value());
}

TEST_F(FillInRequestsTest, TheCopyOnlyFormLeavesTheFocusAlone) {
  const std::string content = "%fillmenu&name=size&opt=S&opt=M%";
  // The caller passes the parsed variables itself here. No "save last window" entry may appear,
  // and the event has its own name so that the page can tell the two forms apart.
  requests_.show_copy_only(content, "rich", parse_variables(content));
  EXPECT_THAT(
      journal_.entries(),
      ElementsAre("0 window fillin center", "0 window fillin show", "0 window fillin focus",
                  std::string(R"(0 emit fillin-request-copy-only {"requestId":"req-1","content":")") + content +
                      R"(","env":"rich","variables":[{"varType":"menu","raw":"%fillmenu&name=size&opt=S&opt=M%",)"
                      R"("start":0,"end":32,"row":0,"colStart":0,"colEnd":32,"name":"size","default":null,)"
                      R"("width":null,"rows":null,"isCheck":null,"options":["S","M"],"info":null,)"
                      R"("format":null,"lang":null,"calc":null,"key":null,"modifiers":null,"value":null}]})"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Showing FillIn window (copy_only mode)"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Emitted fillin-request-copy-only: req-1"));
  // This stored flag makes even an ordinary submit through answer_fillin end as a copy-only
  // result.
  EXPECT_TRUE(requests_.take("req-1")->copy_only);
}

TEST_F(FillInRequestsTest, ShellFailuresLeaveTheRequestPending) {
  // No window "fillin": the event still goes out.
  FillInRequests without_window(last_window_, clock_, [] { return "a"; });
  // Shares the fixture's journal but has no window added, so the missing window calls show up as a
  // gap between the saved focus and the event.
  fakes::RecordingWindows no_windows(journal_);
  without_window.set_app_handle(no_windows);
  ASSERT_TRUE(without_window.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false));
  EXPECT_THAT(journal_.entries(), ElementsAre("0 save last window", ::testing::StartsWith("0 emit fillin-request ")));

  // The window calls fail: ignored, the event still goes out.
  journal_.clear();
  // Failing calls are still recorded, which shows that a failed center does not stop show, focus
  // or the event.
  windows_.fail_windows("window gone");
  ASSERT_TRUE(requests_.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false));
  EXPECT_THAT(journal_.entries(), ElementsAre("0 save last window", "0 window fillin center", "0 window fillin show",
                                              "0 window fillin focus", ::testing::StartsWith("0 emit fillin-request ")));
  EXPECT_TRUE(requests_.take("req-1").has_value());

  // No shell attached yet: nothing shown, nothing emitted.
  journal_.clear();
  FillInRequests detached(last_window_, clock_, [] { return "b"; });
  // The result is true although nothing was shown: it says that the content needs a form and a
  // request was stored, not that the user can see it.
  ASSERT_TRUE(detached.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false));
  EXPECT_THAT(journal_.entries(), ElementsAre("0 save last window"));
  EXPECT_TRUE(capture_.sink().contains(Level::Warn, "[Executor] AppHandle not set, cannot emit fillin-request"));
  EXPECT_TRUE(detached.take("b").has_value());
}

TEST_F(FillInRequestsTest, RequestsExpireWhenALaterFormOpensMoreThan300SecondsOn) {
  requests_.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false);  // req-1 at 0 s
  clock_.advance(seconds(200));
  requests_.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false);  // req-2 at 200 s
  clock_.advance(seconds(100));
  requests_.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false);  // req-3 at 300 s: req-1 is 300 s old
  // At exactly 300 s a request is still kept. This has to be checked before the next form opens,
  // because the capture keeps every message and the warning is expected from then on.
  EXPECT_FALSE(capture_.sink().contains(Level::Warn, "[Executor] Cleaning up expired FillIn request: req-1"));
  clock_.advance(seconds(1));
  requests_.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false);  // req-4 at 301 s
  EXPECT_TRUE(capture_.sink().contains(Level::Warn, "[Executor] Cleaning up expired FillIn request: req-1"));
  // At 301 s the requests are 301, 101 and 1 s old, so just the first is past the limit and the
  // count is 1.
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Cleaned up 1 expired FillIn requests"));
  EXPECT_FALSE(requests_.take("req-1").has_value());
  for (const auto* id : {"req-2", "req-3", "req-4"}) EXPECT_TRUE(requests_.take(id).has_value()) << id;
}

TEST_F(FillInRequestsTest, CancellingRemovesTheRequestAndAnUnknownIdIsNoError) {
  requests_.show_fillin_window("%filltext%", "plain", std::nullopt, 0, false);
  requests_.cancel_pending_fillin("req-1");
  // Has no expectation of its own; the call passes by returning without throwing.
  requests_.cancel_pending_fillin("never-made");
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Cancelling FillIn: req-1"));
  EXPECT_FALSE(requests_.take("req-1").has_value());
}

// Each kind of request with each kind of submit: the insertion it becomes.
TEST_F(FillInRequestsTest, AnswersBecomeInsertions) {
  // One field from the form, one cursor and one clipboard token, so each case covers all three
  // ways a token is resolved.
  const std::string content = "Dear %filltext&name=who%,%c% %cv%";
  records::Config config;
  config.enable_sound = true;
  const struct Case {
    std::string name;
    bool typed;         // from a typed abbreviation (else the search window)
    bool copy_only;     // the request
    bool submit_copy;   // submit_fillin_copy_only
    std::string want;   // the action, described
  } cases[] = {
      {"typed", true, false, false, "complete abbr=sig. snippet=snippet_1 file=file_1 delete=5 pending=1"},
      {"search window", false, false, false, "complete abbr=fillin snippet= file= delete=0 pending=0"},
      {"typed, answered copy-only", true, false, true, "copy-only"},
      {"copy-only request", false, true, false, "copy-only"},
  };
  for (const auto& c : cases) {
    if (c.copy_only) {
      requests_.show_copy_only(content, "plain", parse_variables(content));
    } else {
      // The erase count 5 differs from the four characters of "sig.", so the expected delete=5
      // shows that the stored count is used and not the abbreviation's length. Without an entry
      // the answer falls back to the abbreviation "fillin" and empty keys.
      requests_.show_fillin_window(content, "plain", c.typed ? std::optional(entry("sig.")) : std::nullopt,
                                   c.typed ? 5 : 0, c.typed);
    }
    const std::string id = "req-" + std::to_string(ids_);
    auto pending = requests_.take(id);
    ASSERT_TRUE(pending.has_value()) << c.name;
    // The request is moved into the answer, so pending must not be read after this. Its id travels
    // separately.
    auto action = c.submit_copy ? answer_fillin_copy_only(std::move(*pending), id, answered(content, {"Ann"}), config,
                                                          read_clipboard_)
                                : answer_fillin(std::move(*pending), id, answered(content, {"Ann"}), config,
                                                read_clipboard_);
    if (const auto* complete = std::get_if<FillInComplete>(&action)) {
      EXPECT_EQ(fmt::format("complete abbr={} snippet={} file={} delete={} pending={:d}", complete->abbr,
                            complete->snippet_key, complete->file_key, complete->delete_count,
                            complete->abbreviation_pending),
                c.want)
          << c.name;
      EXPECT_EQ(complete->content, "Dear Ann, clip") << c.name;
      // Counted in characters from the end: the cursor stood after "Dear Ann,", which is 9 of the
      // 14 characters, leaving " clip" behind it.
      EXPECT_EQ(complete->cursor_position, 5u) << c.name;
      EXPECT_EQ(complete->request_id, id);
      EXPECT_EQ(complete->env, "plain");
      EXPECT_TRUE(complete->config.enable_sound);
    } else {
      const auto& copy = std::get<FillInCopyOnly>(action);
      // Fails a case that wanted a completed insertion but came out as copy-only.
      EXPECT_EQ("copy-only", c.want) << c.name;
      EXPECT_EQ(copy.content, "Dear Ann, clip") << c.name;
      EXPECT_EQ(copy.request_id, id);
      EXPECT_EQ(copy.env, "plain");
    }
    // Answered once only.
    EXPECT_FALSE(requests_.take(id).has_value()) << c.name;
  }
  // The three messages come from different cases: an ordinary submit, a copy-only request, and an
  // ordinary request answered through the copy-only submit.
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Final content length: 14, copy_only: false"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Final content length: 14, copy_only: true"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Executor] Final content length: 14 (forced copy-only)"));
}

TEST_F(FillInRequestsTest, TheClipboardIsReadWhenTheAnswerArrives) {
  int reads = 0;
  // Counts the calls and reports no text, so one reader serves both the timing check and the empty
  // clipboard.
  ClipboardReader counting = [&] {
    ++reads;
    return std::optional<std::string>();
  };
  requests_.show_fillin_window("%filltext% [%cv%]", "plain", std::nullopt, 0, false);
  EXPECT_EQ(reads, 0);
  // The submitted variables carry no clipboard value, so the text has to be fetched here, and
  // exactly once. Reading it when the form opened would miss whatever was copied while the form
  // was being filled in.
  auto action = answer_fillin(*requests_.take("req-1"), "req-1", parse_variables("%filltext% [%cv%]"), {}, counting);
  EXPECT_EQ(reads, 1);
  // No clipboard text: the clipboard token renders empty, like an empty field.
  EXPECT_EQ(std::get<FillInComplete>(action).content, " []");
}

}  // namespace
}  // namespace mq::fillin

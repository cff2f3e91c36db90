// The executor's actions over fakes on one virtual clock: every step of an
// insertion in one journal, in order, with its time.
#include "keyboard/executor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/log.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fixed_clock.hpp"
#include "fakes/journal.hpp"
#include "fakes/journal_simulator.hpp"
#include "fakes/recording_launcher.hpp"
#include "fakes/recording_sound.hpp"
#include "fakes/recording_stats.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"
#include "fillin/parser.hpp"
#include "keyboard/emit_suppression.hpp"

namespace mq::keyboard {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using platform::ClipboardContent;
using platform::Selection;
using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// Writes the executor's error and warning lines, and the debug lines of the
// delayed steps, to the journal.
class JournalSink : public base::log::Sink {
 public:
  explicit JournalSink(fakes::Journal& journal) : journal_(journal) {}
  void write(const base::log::Record& record) override {
    const std::string_view message = record.message;
    if (record.level <= base::log::Level::Warn || message == "[Executor] Clipboard restored" ||
        message == "[Executor] Emit re-enabled (guard)") {
      journal_.add("log " + std::string(message));
    }
  }

 private:
  fakes::Journal& journal_;
};

records::TriggerEntry entry(std::string abbr_prefix, std::string content, std::string env = "plain") {
  records::TriggerEntry e;
  e.file.key = "file_1";
  e.file.super_key = "snippet_1";
  e.file.abbr = abbr_prefix;
  e.file.content = std::move(content);
  e.file.env = std::move(env);
  e.abbr_prefix = std::move(abbr_prefix);
  return e;
}

records::File file(std::string content, std::string env = "plain") {
  records::File f;
  f.key = "file_2";
  f.super_key = "snippet_2";
  f.abbr = "own";
  f.content = std::move(content);
  f.env = std::move(env);
  return f;
}

class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest() {
    base::log::add_sink(sink_);
    base::log::set_max_level(base::log::Level::Debug);
    clipboard_.hold(Selection::Clipboard, ClipboardContent("user text"));
    clipboard_.hold(Selection::Primary, ClipboardContent("selected"));
    windows_.add_window("fillin");
    fillins_.set_app_handle(windows_);
    config_.enable_sound = true;
    set_emit_suppressed(false);
  }
  ~ExecutorTest() override {
    base::log::remove_sink(sink_);
    base::log::set_max_level(base::log::Level::Info);
  }

  // The journal after the delayed steps have run, keys folded.
  Lines timeline() {
    clock_.advance(milliseconds(1000));
    return fakes::condensed_keys(journal_.entries());
  }

  Expand expand(std::string abbr_prefix, std::string content, bool trigger_typed_char = true,
                std::string env = "plain") {
    return Expand{entry(std::move(abbr_prefix), std::move(content), std::move(env)), config_, trigger_typed_char};
  }

  // The pending request's answer, the form's values in token order.
  fillin::FillInAction answer(std::vector<std::string> values, bool copy_only = false) {
    const std::string id = "req-" + std::to_string(ids_);
    auto variables = fillin::parse_variables(last_form_content_);
    for (std::size_t i = 0; i < values.size(); ++i) variables[i].value = values[i];
    auto read = [this] { return access_.get_text(); };
    auto pending = fillins_.take(id);
    EXPECT_TRUE(pending.has_value());
    return copy_only ? fillin::answer_fillin_copy_only(std::move(*pending), id, variables, config_, read)
                     : fillin::answer_fillin(std::move(*pending), id, variables, config_, read);
  }

  void run(ExecutorAction action) {
    if (const auto* e = std::get_if<Expand>(&action)) last_form_content_ = e->entry.file.content;
    if (const auto* d = std::get_if<Direct>(&action)) last_form_content_ = d->file.content;
    if (const auto* c = std::get_if<CopyOnly>(&action)) last_form_content_ = c->file.content;
    executor_.handle(action);
  }
  void run(fillin::FillInAction action) {
    std::visit([this](auto& a) { executor_.handle(std::move(a)); }, action);
  }

  records::Config config_;
  fakes::VirtualClock clock_;
  fakes::Journal journal_{clock_};
  std::shared_ptr<JournalSink> sink_ = std::make_shared<JournalSink>(journal_);
  fakes::JournalSimulator simulator_{journal_};
  Input input_{simulator_, clock_};
  fakes::FakeClipboard clipboard_{&journal_};
  ClipboardAccess access_{clipboard_};
  fakes::RecordingSound sound_{journal_};
  fakes::RecordingLauncher launcher_{[this](const platform::ProcessRequest&) { return script_answer_; }};
  fakes::RecordingLauncher::Answer script_answer_ = platform::ProcessOutput{0, "", ""};
  fakes::FixedClock local_clock_{records::UtcTime{}, std::chrono::minutes(0)};
  expansion::CodeRunner runner_{{.launcher = &launcher_, .clock = &local_clock_, .search_path = "/bin"}};
  fakes::RecordingWindows windows_{journal_};
  fakes::RecordingLastWindow last_window_{journal_};
  int ids_ = 0;
  fillin::FillInRequests fillins_{last_window_, clock_, [this] { return "req-" + std::to_string(++ids_); }};
  fakes::RecordingStats stats_{journal_};
  fakes::RecordingLastExpanded last_{journal_};
  Executor executor_{{input_, access_, sound_, runner_, fillins_, stats_, last_, clock_}};
  std::string last_form_content_;
};

TEST_F(ExecutorTest, ATypedAbbreviationStepByStep) {
  run(expand("sig", "Signature"));
  EXPECT_THAT(timeline(), ElementsAre("0 sound",                  // before anything is erased
                                      "0 read all clipboard",       // the guard saves both selections
                                      "0 read all primary",
                                      "0 read clipboard",
                                      "0 Backspace x4",           // "sig" and the trigger's space
                                      "0 clipboard = \"Signature\"",  //
                                      "0 primary = \"Signature\"",    //
                                      "0 paste",                      // as soon as the selections are ours
                                      "0 stats sig 6",                // bytes saved
                                      "0 last snippet_1 file_1 sig \"Signature\"",
                                      "219 put back clipboard: 1 formats",  // 219 ms after the insertion
                                      "219 put back primary: 1 formats",     //
                                      "219 log [Executor] Clipboard restored",
                                      "238 log [Executor] Emit re-enabled (guard)"));
  EXPECT_FALSE(emit_suppressed());
}

// Exactly the characters typed for the abbreviation are erased.
TEST_F(ExecutorTest, BackspacesCountTheTypedCharacters) {
  config_.enable_sound = false;
  const struct {
    std::string abbr_prefix;
    bool trigger_typed_char;
    std::string erased;
  } cases[] = {
      {"sig", true, "Backspace x4"},    // Space, Tab or Return after it
      {"sig", false, "Backspace x3"},   // a trigger that types nothing ("alt", "f5"), or none required
      {"sig.", false, "Backspace x4"},  // "." typed as the abbreviation's last character
      {";café", true, "Backspace x6"},  // characters, not bytes
      {"", false, "none"},
  };
  for (const auto& c : cases) {
    journal_.restart();
    run(expand(c.abbr_prefix, "x", c.trigger_typed_char));
    const auto lines = timeline();
    const auto erasing = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.find("Backspace") != std::string::npos; });
    EXPECT_EQ(erasing != lines.end() ? erasing->substr(erasing->find(' ') + 1) : "none", c.erased) << c.abbr_prefix;
  }
}

// The user's clipboard wins: one that cannot be saved whole is left as it
// is, and so is the typed abbreviation.
TEST_F(ExecutorTest, AClipboardThatCannotBeKeptWholeStopsTheInsertionBeforeAnythingChanges) {
  config_.enable_sound = false;
  clipboard_.fail_reads("the owner did not answer");
  run(expand("sig", "Signature"));
  EXPECT_THAT(timeline(),
              ElementsAre("0 read all clipboard", "0 read clipboard",
                          "0 log [Executor] Not inserted: the user's clipboard cannot be kept whole (the clipboard: "
                          "the owner did not answer), and it wins over the insertion",
                          "238 log [Executor] Emit re-enabled (guard)"));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
}

// What is pasted and put back is marked for no history; a copy-only result
// is the user's copy.
TEST_F(ExecutorTest, PastedTextIsTransientAndACopyOnlyResultIsAnOrdinaryCopy) {
  config_.enable_sound = false;
  run(expand("sig", "Signature"));
  EXPECT_EQ(clipboard_.hint(Selection::Clipboard), platform::HistoryHint::Transient);
  run(CopyOnly{file("Hello"), config_});
  EXPECT_EQ(clipboard_.hint(Selection::Clipboard), platform::HistoryHint::Record);
}

TEST_F(ExecutorTest, RichTextGoesOnTheClipboardAsHtmlForTheExactSpellingOnly) {
  config_.enable_sound = false;
  run(expand("b", "<b>bold</b>", false, "rich"));
  EXPECT_THAT(timeline(), ::testing::Contains("0 clipboard = html \"<b>bold</b>\""));
  journal_.restart();
  run(expand("b", "<b>bold</b>", false, "Rich"));
  EXPECT_THAT(timeline(), ::testing::Contains("0 clipboard = \"<b>bold</b>\""));
  EXPECT_TRUE(launcher_.requests().empty());  // "Rich" runs as rich text: nothing is started
}

TEST_F(ExecutorTest, TheCursorMarkIsReachedWithLeftPresses) {
  config_.enable_sound = false;
  run(expand("x", "a%c%b", false));
  EXPECT_THAT(timeline(), ElementsAre("0 read all clipboard", "0 read all primary", "0 read clipboard", "0 Backspace", "0 clipboard = \"ab\"",
                                      "0 primary = \"ab\"", "0 paste",
                                      "50 LeftArrow",  // 50 ms after the chord
                                      "60 stats x 1", "60 last snippet_1 file_1 x \"ab\"",
                                      "279 put back clipboard: 1 formats", "279 put back primary: 1 formats",
                                      "279 log [Executor] Clipboard restored",
                                      "298 log [Executor] Emit re-enabled (guard)"));
}

// The pieces between the keys are the rendered text: the clipboard's value,
// no raw tokens; the cursor count covers the characters pasted after it.
TEST_F(ExecutorTest, ClavierKeysArePressedBetweenRenderedPieces) {
  config_.enable_sound = false;
  run(expand("x", "Hi %cv%%clavier&key=Tab&modifier=Shift%b%c%ye", false));
  EXPECT_THAT(timeline(),
              ElementsAre("0 read all clipboard", "0 read all primary", "0 read clipboard", "0 Backspace",
                          "0 clipboard = \"Hi user text\"", "0 primary = \"Hi user text\"", "0 paste",
                          "20 ShiftLeft+Tab",  // 20 ms after the piece
                          "55 clipboard = \"bye\"", "55 primary = \"bye\"", "55 paste",
                          "105 LeftArrow x2",  // "ye"
                          "125 stats x 46",   // the text with its key token, as recorded
                          "125 last snippet_1 file_1 x \"Hi user text%clavier&key=Tab&modifier=Shift%bye\"",
                          "344 put back clipboard: 1 formats", "344 put back primary: 1 formats",
                          "344 log [Executor] Clipboard restored", "363 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, AFailingKeyIsLoggedAndTheRestGoesOn) {
  config_.enable_sound = false;
  simulator_.refuse_if([](const platform::SyntheticEvent& e) { return e.key == platform::Key::LeftArrow; });
  run(expand("", "%clavier&key=NoSuchKey%a%c%b", false));
  const auto lines = timeline();
  EXPECT_THAT(lines, ::testing::Contains(
                         "0 log [Executor] Failed to send key: SimulationError(\"Unknown key: NoSuchKey\")"));
  EXPECT_THAT(lines, ::testing::Contains("15 clipboard = \"ab\""));
  // A refused Left press ends the cursor move.
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("65 log [Executor] Failed to move cursor at 0: ")));
}

TEST_F(ExecutorTest, AFailingScriptErasesButPastesAndRecordsNothing) {
  script_answer_ = platform::ProcessOutput{1, "", "boom"};
  run(expand("sig", "echo hi", true, "sh"));
  EXPECT_THAT(timeline(), ElementsAre("0 sound", "0 read all clipboard", "0 read all primary", "0 read clipboard", "0 Backspace x4",
                                      "0 log [Executor] Code execution failed: Execution(\"boom\")",
                                      "238 log [Executor] Emit re-enabled (guard)"));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
}

TEST_F(ExecutorTest, AFailingPasteIsLoggedAndTheInsertionEnds) {
  config_.enable_sound = false;
  simulator_.refuse_if([](const platform::SyntheticEvent& e) { return e.key == platform::Key::Insert; });
  run(expand("", "text", false));
  const auto lines = timeline();
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("0 log [Input] Failed to paste: ")));
  EXPECT_THAT(lines, ::testing::Contains("0 stats  4"));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
}

TEST_F(ExecutorTest, TheSearchWindowsInsertionWaitsForTheFocusAndErasesNothing) {
  run(Direct{file("Hello"), config_});
  EXPECT_THAT(timeline(), ElementsAre("100 sound", "100 read all clipboard", "100 read all primary", "100 read clipboard",
                                      "100 clipboard = \"Hello\"", "100 primary = \"Hello\"", "100 paste",
                                      "100 stats direct 5", "100 last snippet_2 file_2 own \"Hello\"",
                                      "319 put back clipboard: 1 formats", "319 put back primary: 1 formats",
                                      "319 log [Executor] Clipboard restored",
                                      "338 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, CopyOnlyLeavesTheResultOnTheClipboard) {
  run(CopyOnly{file("Hello %clavier&key=Tab%"), config_});
  EXPECT_THAT(timeline(), ElementsAre("0 sound", "0 read clipboard",
                                      "0 clipboard = \"Hello %clavier&key=Tab%\"",
                                      "0 primary = \"Hello %clavier&key=Tab%\"", "0 stats copy_only 23",
                                      "238 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, CopyOnlyWithInputFieldsOpensTheCopyOnlyForm) {
  run(CopyOnly{file("Dear %filltext&name=who%"), config_});
  const auto lines = timeline();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "0 window fillin center");
  EXPECT_THAT(lines[3], ::testing::StartsWith("0 emit fillin-request-copy-only {\"requestId\":\"req-1\""));
  run(answer({"Ann"}));
  EXPECT_THAT(timeline(), ElementsAre(::testing::_, ::testing::_, ::testing::_, ::testing::_, "1000 read clipboard",
                                      "1000 sound", "1000 read clipboard", "1000 clipboard = \"Dear Ann\"", "1000 primary = \"Dear Ann\"",
                                      "1000 stats fillin_copy_only 8",
                                      "1238 log [Executor] Emit re-enabled (guard)"));
}

// The form opens instead of the insertion; the sound, the erase and the
// paste come with the answer, the erase together with the paste.
TEST_F(ExecutorTest, ATypedAbbreviationWithInputFieldsWaitsForTheForm) {
  run(expand("sig", "Dear %filltext&name=who%,%c% bye"));
  EXPECT_THAT(timeline(), ElementsAre("0 save last window", "0 window fillin center", "0 window fillin show",
                                      "0 window fillin focus",
                                      ::testing::StartsWith("0 emit fillin-request {\"requestId\":\"req-1\"")));
  journal_.restart();
  run(answer({"Ann"}));
  EXPECT_THAT(timeline(),
              ElementsAre("0 read clipboard",  // for the answer's clipboard tokens
                          "0 sound", "0 read all clipboard", "0 read all primary", "0 read clipboard",
                          "0 clipboard = \"Dear Ann, bye\"", "0 primary = \"Dear Ann, bye\"",
                          "0 Backspace x4",  // erased with the paste
                          "0 paste", "50 LeftArrow x4", "90 stats sig 9",
                          "90 last snippet_1 file_1 sig \"Dear Ann, bye\"", "309 put back clipboard: 1 formats",
                          "309 put back primary: 1 formats", "309 log [Executor] Clipboard restored",
                          "328 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, AFormFromTheSearchWindowErasesNothingAndCountsAsFillin) {
  config_.enable_sound = false;
  run(Direct{file("To: %filltext%"), config_});
  journal_.restart();
  run(answer({"Bo"}));
  EXPECT_THAT(timeline(), ElementsAre("0 read clipboard", "0 read all clipboard", "0 read all primary", "0 read clipboard",
                                      "0 clipboard = \"To: Bo\"", "0 primary = \"To: Bo\"", "0 paste",
                                      "0 stats fillin 6",  // no last expansion
                                      "219 put back clipboard: 1 formats", "219 put back primary: 1 formats",
                                      "219 log [Executor] Clipboard restored",
                                      "238 log [Executor] Emit re-enabled (guard)"));
}

// Keys before any text are pressed while the abbreviation is still there;
// it goes after the last key when nothing is pasted.
TEST_F(ExecutorTest, AFormAnswerOfKeysOnlyErasesTheAbbreviationAfterTheKeys) {
  config_.enable_sound = false;
  run(expand("go", "%clavier&key=Enter%%fillnote&default=hi%%clavier&key=Tab%", false));
  journal_.restart();
  run(answer({}));
  EXPECT_THAT(timeline(), ElementsAre("0 read clipboard", "0 read all clipboard", "0 read all primary", "0 read clipboard", "0 Return",
                                      "15 Tab", "30 Backspace x2", "30 stats go 34",
                                      "30 last snippet_1 file_1 go \"%clavier&key=Enter%%clavier&key=Tab%\"",
                                      "249 put back clipboard: 1 formats", "249 put back primary: 1 formats",
                                      "249 log [Executor] Clipboard restored",
                                      "268 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, AFormAnswerWhoseScriptFailsLeavesTheAbbreviation) {
  script_answer_ = platform::ProcessOutput{2, "", "bad"};
  run(expand("sig", "print('%filltext%')", true, "python"));
  journal_.restart();
  run(answer({"x"}));
  EXPECT_THAT(timeline(), ElementsAre("0 read clipboard", "0 sound", "0 read all clipboard", "0 read all primary", "0 read clipboard",
                                      "0 log [Executor] FillIn execution failed: Execution(\"bad\")",
                                      "238 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, AnUnknownOrExpiredRequestInsertsNothing) {
  run(expand("sig", "%filltext%"));
  clock_.advance(milliseconds(301'000));
  run(expand("sig", "%filltext%"));  // prunes req-1
  EXPECT_FALSE(fillins_.take("req-1"));
  EXPECT_FALSE(fillins_.take("nope"));
}

// The second insertion's save waits out the first one's restore: the
// user's text is saved again, each insertion pastes its own text, and the
// user's text is on the clipboard at the end.
TEST_F(ExecutorTest, TwoInsertionsBackToBackEndWithTheUsersText) {
  config_.enable_sound = false;
  run(expand("", "one", false));
  run(expand("", "two", false));
  EXPECT_THAT(timeline(),
              ElementsAre("0 read all clipboard", "0 read all primary", "0 read clipboard", "0 clipboard = \"one\"", "0 primary = \"one\"",
                          "0 paste", "0 stats  3", "0 last snippet_1 file_1  \"one\"",
                          "219 put back clipboard: 1 formats", "219 put back primary: 1 formats",
                          "219 log [Executor] Clipboard restored", "219 read all clipboard", "219 read all primary", "219 read clipboard",
                          "219 clipboard = \"two\"", "219 primary = \"two\"", "219 paste", "219 stats  3",
                          "219 last snippet_1 file_1  \"two\"",
                          "238 log [Executor] Emit re-enabled (guard)",  // the first action's
                          "438 put back clipboard: 1 formats", "438 put back primary: 1 formats",
                          "438 log [Executor] Clipboard restored", "457 log [Executor] Emit re-enabled (guard)"));
}

TEST_F(ExecutorTest, WithoutTheSoundSettingNoSoundStarts) {
  config_.enable_sound = false;
  run(expand("a", "b"));
  run(Direct{file("c"), config_});
  run(CopyOnly{file("d"), config_});
  EXPECT_THAT(timeline(), ::testing::Not(::testing::Contains(::testing::EndsWith(" sound"))));
}

// Actions sent from several threads are handled one at a time, in the order
// each thread sent them; after Stop, sending fails.
TEST_F(ExecutorTest, TheThreadHandlesActionsInOrderUntilStop) {
  config_.enable_sound = false;
  {
    Executor threaded({input_, access_, sound_, runner_, fillins_, stats_, last_, clock_});
    std::thread other([&] {
      for (int i = 0; i < 5; ++i) threaded.send_action(CopyOnly{file("b" + std::to_string(i)), config_});
    });
    for (int i = 0; i < 5; ++i) threaded.send_action(CopyOnly{file("a" + std::to_string(i)), config_});
    other.join();
    threaded.send_action(Stop{});
  }
  std::vector<std::string> a, b;
  for (const auto& line : journal_.entries()) {
    if (line.find("clipboard = \"a") != std::string::npos) a.push_back(line.substr(line.find('"')));
    if (line.find("clipboard = \"b") != std::string::npos) b.push_back(line.substr(line.find('"')));
  }
  EXPECT_THAT(a, ElementsAre("\"a0\"", "\"a1\"", "\"a2\"", "\"a3\"", "\"a4\""));
  EXPECT_THAT(b, ElementsAre("\"b0\"", "\"b1\"", "\"b2\"", "\"b3\"", "\"b4\""));
}

TEST_F(ExecutorTest, AfterStopActionsAreLost) {
  base::log::ScopedCapture capture;
  Executor threaded({input_, access_, sound_, runner_, fillins_, stats_, last_, clock_});
  threaded.send_action(Stop{});
  // The thread ends on its own time: wait for its last line.
  while (!capture.sink().contains(base::log::Level::Info, "[Executor] Executor thread exiting")) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  threaded.send_action(CopyOnly{file("lost"), config_});
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Error,
                                      "[Executor] Failed to send action: sending on a closed channel"));
}

}  // namespace
}  // namespace mq::keyboard

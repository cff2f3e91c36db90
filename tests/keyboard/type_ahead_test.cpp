// Keys the user types while an insertion runs, over a modelled text field:
// a simulator that applies every event to the field and echoes it to the
// TypeAhead at once, as the input hook would, and user keys typed into the
// field at chosen points among the insertion's own events.
#include "keyboard/type_ahead.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_clipboard.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_launcher.hpp"
#include "fakes/recording_sound.hpp"
#include "fakes/recording_stats.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/fixed_clock.hpp"
#include "fakes/virtual_clock.hpp"
#include "keyboard/executor.hpp"
#include "keyboard/key_map.hpp"

namespace mq::keyboard {
namespace {

using platform::Key;
using platform::KeyAction;
using platform::SyntheticEvent;

// The key and Shift state that type `c` on a US keyboard.
TypedKey key_for(char c) {
  if (c == ' ') return {Key::Space, false};
  for (int k = 0; k <= static_cast<int>(Key::Unknown); ++k) {
    for (const bool shift : {false, true}) {
      if (typed_character(static_cast<Key>(k), shift) == c) return {static_cast<Key>(k), shift};
    }
  }
  ADD_FAILURE() << "no key types " << c;
  return {};
}

// The clipboard, telling when the field has fetched the pasted text.
class FetchedClipboard : public fakes::FakeClipboard {
 public:
  std::uint64_t deliveries() override { return fetched; }
  bool wait_for_delivery(std::uint64_t count, std::chrono::milliseconds) override { return fetched > count; }

  std::uint64_t fetched = 0;
};

// A single-line text field at the end of which everything is typed. The
// paste lands when the chord's Shift comes up, as late as an application
// fetching the text may take it.
class Field : public platform::InputSimulator {
 public:
  Field(TypeAhead& ahead, FetchedClipboard& clipboard, std::string text)
      : ahead_(ahead), clipboard_(clipboard), text_(std::move(text)) {}

  // `keys` are typed by the user right after our `nth` event (from 1); a
  // non-positive nth: before the insertion starts. '\n' is Return.
  void user_types_after(int nth, std::string keys) { script_[nth] += keys; }

  bool send(SyntheticEvent event) override {
    apply_own(event);
    ahead_.take_echo(event.action, event.key);
    user_keys(++sent_);
    return true;
  }

  void start() { user_keys(0); }
  const std::string& text() const { return text_; }

 private:
  void apply_own(const SyntheticEvent& event) {
    if (event.key == Key::ShiftLeft) {
      if (event.action == KeyAction::Release && paste_due_) {
        paste_due_ = false;
        text_ += clipboard_.read_text(platform::Selection::Primary)->value_or("");
        ++clipboard_.fetched;
      }
      shift_ = event.action == KeyAction::Press;
      return;
    }
    if (event.action != KeyAction::Press) return;
    if (event.key == Key::Backspace) {
      if (!text_.empty()) text_.pop_back();
    } else if (event.key == Key::Insert && shift_) {
      paste_due_ = true;
    } else if (event.key == Key::Space) {
      text_ += ' ';
    } else if (const auto c = typed_character(event.key, shift_)) {
      text_ += *c;
    }
  }

  void user_keys(int after) {
    const auto it = script_.find(after);
    if (it == script_.end()) return;
    for (const char c : it->second) {
      if (c == '\n') {
        text_ += '\n';
        ahead_.user_other_key();
      } else {
        text_ += c;
        ahead_.user_text_key(key_for(c));
      }
    }
  }

  TypeAhead& ahead_;
  FetchedClipboard& clipboard_;
  std::string text_;
  std::map<int, std::string> script_;
  int sent_ = 0;
  bool shift_ = false;
  bool paste_due_ = false;
};

class TypeAheadTest : public ::testing::Test {
 protected:
  // Runs the expansion of "sig" (typed at the end of "hello sig"), with the
  // user's keys as `script` places them; the field's text after it.
  std::string expand(const std::function<void(Field&)>& script, std::string content = "Best") {
    TypeAhead ahead;
    FetchedClipboard clipboard;
    clipboard.hold(platform::Selection::Clipboard, platform::ClipboardContent("user text"));
    ClipboardAccess access(clipboard);
    Field field(ahead, clipboard, "hello sig");
    script(field);
    Input input(field, clock_, &ahead);
    Executor executor({input, access, sound_, runner_, fillins_, stats_, last_, clock_, &ahead});
    records::TriggerEntry entry;
    entry.file.content = std::move(content);
    entry.file.env = "plain";
    entry.abbr_prefix = "sig";
    const auto claim = ahead.open_claim(3);
    field.start();
    executor.handle(Expand{entry, {}, false, claim});
    clock_.advance(std::chrono::seconds(1));
    return field.text();
  }

  fakes::VirtualClock clock_;
  fakes::Journal journal_{clock_};
  fakes::RecordingSound sound_{journal_};
  fakes::RecordingLauncher launcher_{[](const platform::ProcessRequest&) { return platform::ProcessOutput{}; }};
  fakes::FixedClock local_clock_{records::UtcTime{}, std::chrono::minutes(0)};
  expansion::CodeRunner runner_{{.launcher = &launcher_, .clock = &local_clock_, .search_path = "/bin"}};
  fakes::RecordingLastWindow last_window_{journal_};
  fillin::FillInRequests fillins_{last_window_, clock_};
  fakes::RecordingStats stats_{journal_};
  fakes::RecordingLastExpanded last_{journal_};
};

// The insertion's own events, in order: Backspace down and up for each
// character erased (3 for "sig" alone), then the chord: Shift up, Shift
// down, Insert down, Insert up, Shift up.
TEST_F(TypeAheadTest, KeysTypedMeanwhileEndUpAfterTheContentInOrder) {
  const struct Case {
    std::string name;
    std::vector<std::pair<int, std::string>> typed;
    std::string expected;
  } cases[] = {
      {"nothing typed", {}, "hello Best"},
      {"before the insertion starts", {{0, " wo"}}, "hello Best wo"},
      {"during the erasure", {{1, " "}, {4, "w"}}, "hello Best w"},
      {"after the erasure", {{6, " w"}}, "hello Best w"},
      {"before, during and after the erasure", {{0, " "}, {3, "w"}, {8, "o"}, {10, "r"}}, "hello Best wor"},
      {"while the erased keys are typed back", {{0, " wo"}, {20, "r"}, {21, "l"}}, "hello Best worl"},
      {"Shift held by the user", {{0, " W!"}}, "hello Best W!"},
      {"as the paste lands", {{11, " w"}}, "hello Best w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand([&](Field& field) {
                for (const auto& [nth, keys] : c.typed) field.user_types_after(nth, keys);
              }),
              c.expected);
  }
}

// Between the chord's Insert and the paste reaching the application, a key
// lands before the content: one line of content is erased with it and
// pasted again; content of several lines stays, with the key before it,
// once.
TEST_F(TypeAheadTest, AKeyInsideThePasteChordMakesItPasteAgain) {
  EXPECT_EQ(expand([](Field& field) { field.user_types_after(9, "x"); }), "hello Bestx");
  EXPECT_EQ(expand([](Field& field) {
              field.user_types_after(0, " ");
              field.user_types_after(11, "x");
            }),
            "hello Best x");
  EXPECT_EQ(expand([](Field& field) { field.user_types_after(9, "x"); }, "Best\nQuill"), "hello xBest\nQuill");
}

// A key that is not text ends the claim: it stays where it fell, nothing
// more is erased, the content is still pasted and the user's keys already
// erased come back after it.
TEST_F(TypeAheadTest, AKeyThatIsNotTextEndsTheClaim) {
  EXPECT_EQ(expand([](Field& field) { field.user_types_after(0, "\n"); }), "hello sig\nBest");
  EXPECT_EQ(expand([](Field& field) {
              field.user_types_after(0, " ");
              field.user_types_after(2, "\n");
            }),
            "hello sig\nBest ");
  EXPECT_EQ(expand([](Field& field) { field.user_types_after(6, " \nw"); }), "hello  \nwBest");
}

TEST(TypeAhead, EchoesAreTakenInOrderAndRefusedOnesWithdrawn) {
  TypeAhead ahead;
  ahead.expect({KeyAction::Press, Key::Backspace});
  ahead.expect({KeyAction::Release, Key::Backspace});
  EXPECT_FALSE(ahead.take_echo(KeyAction::Release, Key::Backspace));  // not the oldest: the user's
  EXPECT_FALSE(ahead.take_echo(KeyAction::Press, Key::KeyA));
  EXPECT_TRUE(ahead.take_echo(KeyAction::Press, Key::Backspace));
  EXPECT_FALSE(ahead.wait_for_echoes(std::chrono::milliseconds(0)));  // drops the one left
  EXPECT_FALSE(ahead.take_echo(KeyAction::Release, Key::Backspace));

  // The hook folds a release and a press of one key in the same millisecond
  // into one press, as it does for an auto-repeat.
  ahead.expect({KeyAction::Release, Key::Backspace});
  ahead.expect({KeyAction::Press, Key::Backspace});
  EXPECT_TRUE(ahead.take_echo(KeyAction::Press, Key::Backspace));
  EXPECT_TRUE(ahead.wait_for_echoes(std::chrono::milliseconds(0)));

  ahead.expect({KeyAction::Press, Key::Insert});
  ahead.withdraw({KeyAction::Press, Key::Insert});
  EXPECT_TRUE(ahead.wait_for_echoes(std::chrono::milliseconds(0)));
  EXPECT_FALSE(ahead.take_echo(KeyAction::Press, Key::Insert));
}

// Each expansion claims the keys typed after its own trigger; the second
// sees the first one's field, where its keys were put back in order.
TEST(TypeAhead, ClaimsOpenedOneAfterAnotherCountTheirOwnKeys) {
  TypeAhead ahead;
  const auto first = ahead.open_claim(3);
  ahead.user_text_key({Key::Space, false});
  const auto second = ahead.open_claim(3);
  ahead.user_text_key({Key::KeyW, false});
  ASSERT_TRUE(ahead.activate(first));
  EXPECT_EQ(ahead.tail(first)->field.size(), 5u);
  ahead.close(first);
  ASSERT_TRUE(ahead.activate(second));
  EXPECT_EQ(ahead.tail(second)->field.size(), 4u);
  ahead.user_other_key();
  EXPECT_TRUE(ahead.tail(second)->released);
  EXPECT_FALSE(ahead.close_if_settled(second));
}

}  // namespace
}  // namespace mq::keyboard

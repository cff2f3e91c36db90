/*
 * Checks when typed text becomes an expansion. Most tests type into a TriggerFixture and release a
 * key by its display name; the check then reads the settings, looks for an abbreviation in the
 * text, and asks that entry's rule about the foreground application. An expansion empties the
 * typed text and starts a debounce of 300 ms, while a check that ends earlier leaves the text as
 * it was. Since that state carries over from one release to the next, the table tests build a new
 * fixture for each row.
 */
#include "keyboard/trigger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "keyboard/trigger_fixture.hpp"

namespace mq::keyboard {
namespace {

using base::log::Level;
using std::chrono::milliseconds;
using testing::kGedit;
using testing::kXterm;
using testing::trigger;

// Only a whole display name is translated, so ".." stays as it is and "AltGr" is not taken for
// "Alt". The keypad's "−" is a different character from "-" and does not become "minus", whereas
// keypad plus shares "+" with the main key and does become "plus".
TEST(NormalizeTriggerKey, NamesPunctuationAndWhitespaceAndKeepsOtherNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".", "period"}, {"/", "slash"},      {",", "comma"},       {";", "semi-colon"}, {"-", "minus"},
      {"\\", "back slash"}, {"=", "equal sign"}, {"+", "plus"}, {"␣", "spacebar"},    {"⏎", "enter"},
      {"↹", "tab"},    {"Alt", "alt"},      {"F5", "F5"},         {"PgDn", "PgDn"},    {"AltGr", "AltGr"},
      {"a", "a"},      {"⌫", "⌫"},          {"'", "'"},           {"−", "−"},          {"..", ".."},
  };
  for (const auto& [display, name] : cases) EXPECT_EQ(normalize_trigger_key(display), name) << display;
}

// One typed text and one key release against one library and settings.
struct Case {
  std::string what;
  bool need_trigger_key;
  std::vector<std::string> trigger_keys;
  std::string match_type;
  db::TriggerList triggers;
  std::string typed;
  std::string released;
  std::string expanded;  // the abbreviation expanded, "" for none
  bool typed_char;       // the trigger key typed a character after it
};

// Each row gives the settings, the typed text and the released key. Take "sig." with the period
// key: the whole text is tried against every entry first, so "g." wins although "sig" is listed
// before it. Only when nothing matches is the key's own character taken off and "sig" tried. For
// "sig?" the last character is not the slash key's '/', so nothing is taken off and nothing
// matches.
TEST(TriggerCheck, MatchesTheTypedTextAgainstTheLibrary) {
  const std::vector<Case> cases = {
      {"suffix: the end of the text", true, {"spacebar"}, "right", {trigger("sig")}, "xsig", "␣", "sig", true},
      {"left: the whole text only", true, {"spacebar"}, "left", {trigger("sig")}, "xsig", "␣", "", false},
      {"left: after a clear", true, {"spacebar"}, "left", {trigger("sig")}, "sig", "␣", "sig", true},
      {"match type spelled otherwise is a suffix match", true, {"spacebar"}, "Left", {trigger("sig")}, "xsig",
       "␣", "sig", true},
      {"a punctuation trigger key is left out", true, {"period"}, "right", {trigger("sig")}, "sig.", ".", "sig",
       true},
      {"... unless the abbreviation holds it", true, {"period"}, "right", {trigger("sig.")}, "sig.", ".", "sig.",
       false},
      {"the text first, then without the key", true, {"period"}, "right", {trigger("sig"), trigger("g.")}, "sig.",
       ".", "g.", false},
      {"a shifted character is not the key's", true, {"slash"}, "right", {trigger("sig")}, "sig?", "/", "", false},
      {"a key that types nothing", true, {"alt"}, "right", {trigger("sig")}, "sig", "Alt", "sig", false},
      {"trigger keys compare without case", true, {"SPACEBAR"}, "right", {trigger("sig")}, "sig", "␣", "sig",
       true},
      {"named keys lower-cased", true, {"F5"}, "right", {trigger("sig")}, "sig", "F5", "sig", false},
      {"keypad plus is \"plus\"", true, {"plus"}, "right", {trigger("sig")}, "sig+", "+", "sig", true},
      {"a key not in the list", true, {"tab"}, "right", {trigger("sig")}, "sig", "␣", "", false},
      {"no trigger keys at all", true, {}, "right", {trigger("sig")}, "sig", "␣", "", false},
      {"no trigger key needed: the last letter", false, {}, "right", {trigger("sig")}, "sig", "g", "sig", false},
      {"list order decides, not length", true, {"spacebar"}, "right", {trigger("ig"), trigger("sig")}, "sig", "␣",
       "ig", true},
      {"empty abbreviations never match", true, {"spacebar"}, "right", {trigger(""), trigger("sig")}, "sig", "␣",
       "sig", true},
      {"bytes compare with case", true, {"spacebar"}, "right", {trigger("Sig")}, "sig", "␣", "", false},
      {"an empty buffer", true, {"spacebar"}, "right", {trigger("sig")}, "", "␣", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TriggerFixture f;
    f.configure(c.need_trigger_key, c.trigger_keys, c.match_type);
    f.set_triggers(c.triggers);
    f.type(c.typed);
    // Space is not in the text when its release is checked, yet those rows expect typed_char to be
    // true: it says what the key put into the application, not what the buffer holds.
    const auto expand = f.release(c.released);
    if (c.expanded.empty()) {
      EXPECT_FALSE(expand.has_value());
      EXPECT_EQ(f.typed.text(), c.typed);  // a check that ends leaves the buffer
      continue;
    }
    ASSERT_TRUE(expand.has_value());
    EXPECT_EQ(expand->entry.abbr_prefix, c.expanded);
    EXPECT_EQ(expand->trigger_typed_char, c.typed_char);
    // The action carries the settings used for the match, so a later change to the stored ones
    // does not alter an expansion already sent.
    EXPECT_EQ(expand->config.trigger_keys, c.trigger_keys);  // the settings it was checked with
    EXPECT_EQ(f.typed.text(), "");
  }
}

// "-" expands everywhere but in the listed applications and "@" only in them, though an empty "@"
// list restricts nothing. "^" refuses everywhere. Every other rule tried here, the empty one
// included, expands and ignores its list.
TEST(TriggerCheck, AppliesTheMatchedGroupsRuleToTheForegroundApplication) {
  struct RuleCase {
    std::string rule;
    std::vector<std::string> apps;
    platform::ActiveWindow foreground;
    bool expands;
  };
  const std::vector<RuleCase> cases = {
      {"-", {"xterm"}, kXterm, false}, {"-", {"xterm"}, kGedit, true},  {"-", {}, kXterm, true},
      {"@", {"xterm"}, kXterm, true},  {"@", {"xterm"}, kGedit, false}, {"@", {}, kGedit, true},
      {"@", {"XTERM"}, kXterm, true},  // the application's name, ASCII case ignored
      {"^", {}, kXterm, false},        {"*", {"xterm"}, kXterm, true},  {"", {}, kXterm, true},
      {"-@", {"xterm"}, kXterm, true},  // not a rule: expands everywhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule + " " + ::testing::PrintToString(c.apps) + " in " + c.foreground.name);
    testing::TriggerFixture f;
    f.foreground.show(c.foreground);
    f.set_triggers({trigger("sig", c.rule, c.apps)});
    f.type("sig");
    EXPECT_EQ(f.release("␣").has_value(), c.expands);
    // A refusal keeps the text, and the next release meets the same refusal.
    EXPECT_EQ(f.typed.text(), c.expands ? "" : "sig");
    if (!c.expands) {
      EXPECT_FALSE(f.release("␣").has_value());
    }
  }
}

// The first "sig" refuses everywhere. The second "sig" and "ig" would both match and expand, but
// the search does not go on after a refusal.
TEST(TriggerCheck, TheFirstMatchDecidesEvenWhenItsGroupRefuses) {
  testing::TriggerFixture f;
  f.set_triggers({trigger("sig", "^"), trigger("sig"), trigger("ig")});
  f.type("sig");
  EXPECT_FALSE(f.release("␣").has_value());
  EXPECT_EQ(f.typed.text(), "sig");
}

TEST(TriggerCheck, NeverExpandsInTheProgramsOwnWindows) {
  base::log::ScopedCapture capture(Level::Debug);
  testing::TriggerFixture f;
  f.set_triggers({trigger("sig")});
  // The entry's rule is "*", so this refusal comes from the check for the program's own window and
  // not from a rule.
  f.foreground.show({"Settings", "mirabelquill", "/opt/MirabelQuill/mirabelquill", 1});
  f.type("sig");
  EXPECT_FALSE(f.release("␣").has_value());
  EXPECT_EQ(f.typed.text(), "sig");
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Trigger] Ignoring trigger in self window"));
}

TEST(TriggerCheck, DebounceCountsFromTheLastExpansion) {
  testing::TriggerFixture f;
  // This rule expands in xterm and refuses in gedit, so changing the foreground is enough to
  // switch between the two.
  f.set_triggers({trigger("sig", "-", {"gedit"})});
  f.type("sig");
  ASSERT_TRUE(f.release("␣").has_value());

  // Refused and ignored checks do not move the debounce's start.
  f.foreground.show(kGedit);
  f.clock.advance(milliseconds(200));
  // The expansion emptied the text, so it has to be typed again before the later checks can match.
  f.type("sig");
  EXPECT_FALSE(f.release("␣").has_value());  // debounced
  f.foreground.show(kXterm);
  f.clock.advance(milliseconds(99));  // 299 ms after the expansion
  EXPECT_FALSE(f.release("␣").has_value());
  EXPECT_EQ(f.typed.text(), "sig");
  // The limit is inclusive: 299 ms is too early and exactly 300 ms is enough. Had the check at 200
  // ms restarted the debounce, this one would be only 100 ms after it and would fail.
  f.clock.advance(milliseconds(1));  // 300 ms
  EXPECT_TRUE(f.release("␣").has_value());
}

// Three ways for a check to end before any matching: shortcuts switched off, no store at all, and
// a store whose settings cannot be read. Each must send no action.
TEST(TriggerCheck, EndsWithoutTouchingTheBufferWhenTheStoreCannotAnswer) {
  base::log::ScopedCapture capture(Level::Debug);
  testing::TriggerFixture f;
  f.set_triggers({trigger("sig")});
  f.type("sig");
  f.configure(true, {"spacebar"}, "right", /*enabled=*/false);
  EXPECT_FALSE(f.release("␣").has_value());

  // No store yet: set-up has not handed it over.
  fakes::RecordingActions actions;
  TypedText typed;
  // Has a text and an action list of its own, so nothing done through the fixture's check can show
  // up in its results.
  TriggerCheck unset(typed, f.foreground, actions, f.clock);
  typed.apply(DetectorKey::char_key('s'));
  unset.check_trigger("␣");
  EXPECT_TRUE(actions.actions().empty());
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Trigger] No database set, skipping"));

  // The settings cannot be read.
  auto faults = std::make_shared<db::testing::FaultyBackend>(vellum::memory::open());
  unset.set_database(std::make_shared<db::Database>(
      vellum::Db(faults), std::make_shared<platform::DataProtection>(f.dir.path() / "other.key")));
  // Set only once the database has been built, so that the read made by the check is the one to
  // fail. The test keeps its own handle on the backend for this.
  faults->fail_get = true;
  unset.check_trigger("␣");
  EXPECT_TRUE(actions.actions().empty());
  // The same "s" has now been through two checks, one without a store and one with a failing
  // store.
  EXPECT_EQ(typed.text(), "s");
  EXPECT_TRUE(capture.sink().contains(Level::Error, "[Trigger] Failed to get config: " + db::testing::kInjectedText));
}

TEST(TriggerCheck, TakesAShareOfTheStoreForEachCheckOnly) {
  testing::TriggerFixture f;
  f.set_triggers({trigger("sig")});
  std::shared_ptr<db::Database> open;  // none: a reset is replacing the store
  // The source captures the variable by reference and is asked at each check, so the assignment to
  // `open` below takes effect without another call to set_database. It also replaces the store the
  // fixture handed over when it was built.
  f.check.set_database(TriggerCheck::StoreSource([&] { return open; }));
  f.type("sig");
  EXPECT_FALSE(f.release("␣").has_value());
  EXPECT_EQ(f.typed.text(), "sig");

  open = f.db;
  EXPECT_TRUE(f.release("␣").has_value());
  // The two owners are f.db and `open`. A share kept by the check after its work would make it
  // three.
  EXPECT_EQ(f.db.use_count(), 2) << "the check keeps no share, so the store can close under it";
}

TEST(TriggerCheck, LogsTheMatchWithoutTheTextTypedBeforeIt) {
  base::log::ScopedCapture capture(Level::Info);
  testing::TriggerFixture f;
  f.set_triggers({trigger("sig")});
  // The abbreviation matches as a suffix, so "hunter2" is in the buffer at the moment the match is
  // logged.
  f.type("hunter2sig");
  ASSERT_TRUE(f.release("␣").has_value());
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Trigger] Matched: sig -> sig.txt (abbr: \"sig\")"));
  // Looks through every captured line, not just the match line, so text leaking from any other
  // message at Info or above is caught too.
  for (const auto& line : capture.sink().lines()) EXPECT_EQ(line.message.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace mq::keyboard

/*
 * Covers binding hotkeys to ids and turning their text into a platform shortcut. The registry
 * normalises the text, releases what the id held, parses, and then asks the shortcut facility to
 * register the result with a handler made for that id. A fake facility keeps the combinations held
 * and can fire them, so the tests follow a press back to its id. At start-up the same steps run
 * for each configured hotkey, and one failure does not stop the rest. The last test exercises the
 * parser alone.
 */
#include "hotkey/registry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/log.hpp"
#include "fakes/fake_shortcuts.hpp"

namespace mq::hotkey {
namespace {

using base::log::Level;
using platform::KeyState;

// For texts known to parse; value() on a failed result would end the test with an error instead of
// a comparison.
platform::Shortcut parsed(std::string_view text) { return platform::parse_shortcut(text).value(); }

class HotkeyRegistryTest : public ::testing::Test {
 protected:
  struct Press {
    HotkeyId id;
    KeyState state;
    friend bool operator==(const Press&, const Press&) = default;
  };

  // Keeps the lines of the hotkey target in the order written, so whole sequences can be compared
  // without lines from elsewhere.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& line : capture_.sink().lines()) {
      if (line.target == "mirabelquill_lib::hotkey") out.push_back(line.message);
    }
    return out;
  }

  base::log::ScopedCapture capture_;
  fakes::FakeShortcuts facility_;
  std::vector<Press> presses_;
  // The registry calls this factory with an id and gets that id's handler. The id is captured by
  // value because the handler outlives the factory call, and it is what shows in presses_ whose
  // shortcut fired.
  HotkeyRegistry registry_{facility_, [this](HotkeyId id) {
                             return [this, id](KeyState state) { presses_.push_back({id, state}); };
                           }};
};

// The log shows both the text as given and its normal form, and registered() returns the normal
// form. Pressed and released both reach the handler unfiltered; ignoring releases is left to the
// handler.
TEST_F(HotkeyRegistryTest, RegistersTheNormalisedTextWithTheIdsHandler) {
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Search, "ctrl+shift+k"));
  EXPECT_EQ(registry_.registered(HotkeyId::Search), "Control+Shift+K");
  EXPECT_EQ(messages(), std::vector<std::string>{"[Hotkey] Registering search hotkey: ctrl+shift+k -> Control+Shift+K"});

  ASSERT_TRUE(facility_.fire(parsed("Control+Shift+K"), KeyState::Pressed));
  ASSERT_TRUE(facility_.fire(parsed("Control+Shift+K"), KeyState::Released));
  EXPECT_EQ(presses_, (std::vector<Press>{{HotkeyId::Search, KeyState::Pressed},
                                          {HotkeyId::Search, KeyState::Released}}));

  // The main id's registering line names the main window.
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Main, "Alt+Shift+H"));
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Hotkey] Registering main window hotkey: Alt+Shift+H -> Alt+Shift+H"));
}

// Changing an id's hotkey is release first, then parse, then register. An error on the way
// therefore leaves the id with nothing, and the old shortcut does not come back.
TEST_F(HotkeyRegistryTest, ReleasesTheOldShortcutBeforeParsingTheNewOne) {
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::App, "Alt+Shift+T"));
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::App, "Alt+Shift+Y"));
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Hotkey] Unregistered old hotkey: Alt+Shift+T"));
  EXPECT_EQ(facility_.held(), std::vector{parsed("Alt+Shift+Y")});

  // A text that does not parse still releases what the id held.
  const auto invalid = registry_.register_hotkey(HotkeyId::App, "Ctrl++");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid hotkey format: \"Control++\" has an empty key name");
  EXPECT_TRUE(capture_.sink().contains(Level::Info, "[Hotkey] Registering app hotkey: Ctrl++ -> Control++"));
  EXPECT_TRUE(facility_.held().empty());
  EXPECT_EQ(registry_.registered(HotkeyId::App), std::nullopt);

  // register T, unregister T, register Y, unregister Y: the invalid text reached no registration.
  const auto calls = facility_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3], (fakes::FakeShortcuts::Call{"unregister", parsed("Alt+Shift+Y")}));
}

// take() plays another program that owns Alt+Shift+S. Alt+Shift+X was given up before the attempt,
// so the refusal leaves the id without a hotkey instead of falling back to X.
TEST_F(HotkeyRegistryTest, RefusedShortcutLeavesTheIdWithout) {
  facility_.take(parsed("Alt+Shift+S"));
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Capture, "Alt+Shift+X"));
  const auto refused = registry_.register_hotkey(HotkeyId::Capture, "Alt+Shift+S");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to register hotkey: another program holds the combination");
  EXPECT_EQ(registry_.registered(HotkeyId::Capture), std::nullopt);
  EXPECT_TRUE(facility_.held().empty());
}

// The lower-case text normalises to the same combination, so a different spelling does not get
// round the conflict. The refusal must leave the first binding working, which is why the shortcut
// is fired afterwards and has to reach the main id alone.
TEST_F(HotkeyRegistryTest, OneShortcutForTwoIdsIsRefusedAndTheFirstKeepsIt) {
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Main, "Alt+Shift+H"));
  const auto second = registry_.register_hotkey(HotkeyId::Search, "alt+shift+h");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Failed to register hotkey: the combination is already registered by this program");
  EXPECT_EQ(registry_.registered(HotkeyId::Main), "Alt+Shift+H");
  EXPECT_EQ(registry_.registered(HotkeyId::Search), std::nullopt);
  ASSERT_TRUE(facility_.fire(parsed("Alt+Shift+H"), KeyState::Pressed));
  EXPECT_EQ(presses_, (std::vector<Press>{{HotkeyId::Main, KeyState::Pressed}}));
}

// Empty text is how a hotkey is switched off, and it counts as success whether or not the id held
// something.
TEST_F(HotkeyRegistryTest, EmptyTextOnlyReleases) {
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Clipboard, ""));  // nothing held: nothing to do
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Clipboard, "Alt+Shift+C"));
  const auto lines_before = messages().size();
  ASSERT_TRUE(registry_.register_hotkey(HotkeyId::Clipboard, ""));
  EXPECT_EQ(registry_.registered(HotkeyId::Clipboard), std::nullopt);
  EXPECT_TRUE(facility_.held().empty());
  const auto lines = messages();
  // Exactly one more line: the release is logged, and no registering line follows because there is
  // nothing to register.
  ASSERT_EQ(lines.size(), lines_before + 1);
  EXPECT_EQ(lines.back(), "[Hotkey] Unregistered old hotkey: Alt+Shift+C");
}

// Three settings differ from the defaults: search is switched off, reexpand_last repeats the main
// window's combination, and capture wants one that another program holds. The last two must each
// log a failure and let the following hotkeys go on.
TEST_F(HotkeyRegistryTest, StartUpRegistersInOrderAndLogsEachFailure) {
  records::Config config = records::Config::make_default([] { return std::string("device"); });
  config.toggle_search_hotkey = "";
  // The main hotkey is registered earlier in the order, so it keeps the combination and this one
  // is refused.
  config.reexpand_last_hotkey = "Alt+Shift+H";  // the main window's
  facility_.take(parsed("Alt+Shift+S"));

  registry_.init_global_hotkeys(config);

  // The full list is compared, so order counts as well as content. Search has no line because it
  // is empty and held nothing before.
  const std::vector<std::string> expected = {
      "[Hotkey] Initializing global hotkeys...",
      "[Hotkey] Registering main window hotkey: Alt+Shift+H -> Alt+Shift+H",
      "[Hotkey] Registering app hotkey: Alt+Shift+T -> Alt+Shift+T",
      "[Hotkey] Registering create_from_clipboard hotkey: Alt+Shift+V -> Alt+Shift+V",
      "[Hotkey] Registering create_snippet hotkey: Alt+Shift+N -> Alt+Shift+N",
      "[Hotkey] Registering edit_last_expanded hotkey: Alt+Shift+E -> Alt+Shift+E",
      "[Hotkey] Registering reexpand_last hotkey: Alt+Shift+H -> Alt+Shift+H",
      "[Hotkey] Failed to register reexpand_last hotkey: Failed to register hotkey: the combination is already "
      "registered by this program",
      "[Hotkey] Registering clipboard hotkey: Alt+Shift+C -> Alt+Shift+C",
      "[Hotkey] Registering capture hotkey: Alt+Shift+S -> Alt+Shift+S",
      "[Hotkey] Failed to register capture hotkey: Failed to register hotkey: another program holds the combination",
      "[Hotkey] Global hotkeys initialized",
  };
  EXPECT_EQ(messages(), expected);
  EXPECT_TRUE(capture_.sink().contains(
      Level::Error, "[Hotkey] Failed to register capture hotkey: Failed to register hotkey: another program holds the "
                    "combination"));
  // Eight hotkeys are attempted and two are refused, which leaves six held.
  EXPECT_EQ(facility_.held().size(), 6u);
  EXPECT_EQ(registry_.registered(HotkeyId::Search), std::nullopt);
  EXPECT_EQ(registry_.registered(HotkeyId::Capture), std::nullopt);
}

// Modifier names combine into bits, so their order in the text has no effect, and exactly one
// other piece must name the key. Key names ignore case: "H" gives 'h' and "PAGEUP" is accepted. A
// key without modifiers is valid, as "Space" shows with modifier value 0.
TEST(ParseShortcutTest, NamesToModifiersAndOneKey) {
  using platform::parse_shortcut;
  EXPECT_EQ(parse_shortcut("Alt+Shift+H").value(), (platform::Shortcut{platform::kModAlt | platform::kModShift, 'h'}));
  EXPECT_EQ(parse_shortcut("Command+Control+F12").value(),
            (platform::Shortcut{platform::kModSuper | platform::kModControl, 0xffc9}));
  EXPECT_EQ(parse_shortcut("Control+Comma").value(), (platform::Shortcut{platform::kModControl, ','}));
  EXPECT_EQ(parse_shortcut("Space").value(), (platform::Shortcut{0, ' '}));
  EXPECT_EQ(parse_shortcut("Shift+PAGEUP").value(), (platform::Shortcut{platform::kModShift, 0xff55}));

  struct Bad {
    std::string_view text, error;
  };
  // Messages quote the whole text and, for an unknown key, the piece at fault. Empty text counts
  // as one empty piece, hence the same complaint as for "Control++". F0 and F25 show that an F
  // followed by a number is not enough to make a key name.
  const Bad bad[] = {
      {"Control++", "\"Control++\" has an empty key name"},
      {"", "\"\" has an empty key name"},
      {"Alt+WIN", "\"Alt+WIN\" names an unknown key \"WIN\""},
      {"F0", "\"F0\" names an unknown key \"F0\""},
      {"F25", "\"F25\" names an unknown key \"F25\""},
      {"A+B", "\"A+B\" names more than one key"},
      {"Control+Shift", "\"Control+Shift\" names no key"},
  };
  for (const Bad& b : bad) {
    const auto result = parse_shortcut(b.text);
    ASSERT_FALSE(result) << b.text;
    EXPECT_EQ(result.error(), b.error);
  }
}

}  // namespace
}  // namespace mq::hotkey

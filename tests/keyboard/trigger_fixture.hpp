// A trigger check over an in-memory store whose settings and trigger list
// the test sets, a foreground application it chooses, and an executor that
// records the actions sent to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/support.hpp"
#include "fakes/fake_foreground_window.hpp"
#include "fakes/recording_actions.hpp"
#include "fakes/virtual_clock.hpp"
#include "keyboard/detector.hpp"
#include "keyboard/trigger.hpp"

namespace mq::keyboard::testing {

// The two applications differ in every field, so a rule that lists one cannot match the other by
// accident.
inline const platform::ActiveWindow kXterm{"XTerm", "xterm", "/usr/bin/xterm", 4242};
inline const platform::ActiveWindow kGedit{"Gedit", "gedit", "/usr/bin/gedit", 4343};

// Builds a library entry from its abbreviation: "sig" gives the file "sig.txt" with the content
// "<sig>". The default rule "*" expands in every application.
inline records::TriggerEntry trigger(std::string abbr, std::string rule = "*", std::vector<std::string> apps = {}) {
  records::TriggerEntry entry;
  entry.file.key = "file_" + abbr;
  entry.file.super_key = "snippet_" + abbr;
  entry.file.filename = abbr + ".txt";
  entry.file.abbr = abbr;
  entry.file.content = "<" + abbr + ">";
  entry.file.env = "plain";
  // Moved only here, because the lines above still read it.
  entry.abbr_prefix = std::move(abbr);
  entry.expand_in = {std::move(rule), std::move(apps)};
  return entry;
}

// Members are initialised in declaration order, so the directory exists before the key path inside
// it is used and the check comes after everything it refers to. By default the foreground is xterm
// and the spacebar is the trigger key.
class TriggerFixture {
 public:
  TriggerFixture() {
    check.set_database(db);
    foreground.show(kXterm);
    configure(true, {"spacebar"});
  }

  // Reads the stored settings and changes just these four, keeping the rest. A failed ASSERT
  // leaves this method only; the calling test goes on.
  void configure(bool need_trigger_key, std::vector<std::string> trigger_keys, std::string match_type = "right",
                 bool enabled = true) {
    auto config = db->get_config();
    ASSERT_TRUE(config.has_value()) << config.error().to_string();
    config->enable_shortcut = enabled;
    config->enable_need_trigger_key = need_trigger_key;
    config->trigger_keys = std::move(trigger_keys);
    config->trigger_match_type = std::move(match_type);
    ASSERT_TRUE(db->save_config(*config).has_value());
  }

  void set_triggers(db::TriggerList list) { db->replace_triggers(std::make_shared<const db::TriggerList>(list)); }

  // Feeds the typed text directly, without a listener, so no check runs between characters.
  void type(std::string_view text) {
    for (const char c : text) typed.apply(DetectorKey::char_key(c));
  }

  // Runs the check for the release of `display_name`; the Expand it sent.
  std::optional<Expand> release(std::string_view display_name) {
    // An expansion is recognised by the action list growing by one, so earlier expansions in the
    // same test do not count.
    const std::size_t before = actions.actions().size();
    check.check_trigger(display_name);
    const auto sent = actions.actions();
    if (sent.size() == before) return std::nullopt;
    EXPECT_EQ(sent.size(), before + 1);
    return std::get<Expand>(sent.back());
  }

  vellum::testing::TempDir dir;
  std::shared_ptr<db::Database> db = std::make_shared<db::Database>(
      vellum::memory::open(), std::make_shared<platform::DataProtection>(dir.path() / "secret.key"));
  fakes::VirtualClock clock;
  fakes::FakeForegroundWindow foreground;
  fakes::RecordingActions actions;
  TypedText typed;
  TriggerCheck check{typed, foreground, actions, clock};
};

}  // namespace mq::keyboard::testing

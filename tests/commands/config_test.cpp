// The settings commands as the front end calls them, with fakes for the
// hotkey service and the tray.
#include "commands/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "applications/desktop_entry.hpp"
#include "base/log.hpp"
#include "db/config.hpp"
#include "db/library_fixture.hpp"
#include "db/trigger.hpp"
#include "fakes/recording_hotkeys.hpp"
#include "fakes/recording_tray.hpp"
#include "support/command_args.hpp"
#include "db/data_change.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::commands {
namespace {

using db::testing::kRoot;
using records::CommandArgs;
using records::Config;

using testing::args;

// The members rely on declaration order: `autostart` builds its path from `config_home`, so the
// folder must be constructed before it and is destroyed after it. Members inherited from the store
// fixture need `this->`, because the base class depends on `Store`.
template <class Store>
class ConfigCommandsTest : public db::testing::LibraryTest<Store> {
 protected:
  // Reads the record straight from the database instead of through the get_config command, whose
  // autostart member reflects the desktop entry. Tests can so compare the stored flag with the
  // answered one. A failed read is reported by the EXPECT, and then value() throws and ends the
  // test.
  Config config() {
    auto c = this->db->get_config();
    EXPECT_TRUE(c.has_value());
    return c.value();
  }
  fakes::RecordingHotkeys hotkeys;
  fakes::RecordingTray tray;
  vellum::testing::TempDir config_home;
  // The program path has a space on purpose: the entry's Exec line must quote or escape it for the
  // path to come back as one argument. The "autostart" folder below the temporary one is left for
  // the command to create.
  autostart::AutostartEntry autostart{config_home.path() / "autostart" / "com.mirabelquill.pro.desktop",
                                      "/opt/Mirabel Quill/mirabelquill"};
};
TYPED_TEST_SUITE(ConfigCommandsTest, db::testing::Stores);

// The stored default of "autostart" is on, but no entry exists until the
// user turns the switch on, and the record the window reads says so.
TYPED_TEST(ConfigCommandsTest, GetConfigOnAnEmptyStoreGivesTheDefaultRecordWithTheAutostartEntrysState) {
  auto got = get_config(*this->db, this->autostart, args("{}"));
  ASSERT_TRUE(got.has_value()) << got.error();
  Config expected = db::default_config();
  expected.autostart = false;
  // Both sides are JSON text, so this also holds the command to the member order and formatting
  // that write_json uses.
  EXPECT_EQ(*got, records::write_json(expected));
  EXPECT_FALSE(std::filesystem::exists(this->autostart.file()));
}

// Follows the switch through on, off and off again, checking after each of the first two changes
// both places the state lives: the stored flag and the entry file.
TYPED_TEST(ConfigCommandsTest, SetAutostartWritesAndRemovesTheDesktopsEntry) {
  ASSERT_EQ(*set_autostart(*this->db, this->autostart, args(R"({"autostart":true})")), "null");
  std::ifstream in(this->autostart.file());
  // The braces matter: with parentheses this line would declare a function instead of a string. A
  // file that could not be opened gives an empty text here.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto entry = applications::parse_desktop_entry(text);
  ASSERT_TRUE(entry.has_value()) << text;
  EXPECT_EQ(entry->type, "Application");
  EXPECT_FALSE(entry->hidden);
  EXPECT_FALSE(entry->autostart_disabled);
  ASSERT_TRUE(entry->exec.has_value());
  // split_exec undoes the quoting of the Exec line. One element proves the space survived; an
  // unquoted path would split into "/opt/Mirabel" and "Quill/mirabelquill".
  EXPECT_EQ(applications::split_exec(*entry->exec), std::vector<std::string>{"/opt/Mirabel Quill/mirabelquill"});
  EXPECT_TRUE(this->config().autostart);
  // The flag in the command's answer is read back separately from the stored one above, since the
  // two come from different sources and could disagree.
  EXPECT_TRUE(records::read_json<Config>(*get_config(*this->db, this->autostart, args("{}")))->autostart);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(this->autostart.file().parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_EQ(*set_autostart(*this->db, this->autostart, args(R"({"autostart":false})")), "null");
  EXPECT_FALSE(std::filesystem::exists(this->autostart.file()));
  EXPECT_FALSE(this->config().autostart);
  EXPECT_FALSE(records::read_json<Config>(*get_config(*this->db, this->autostart, args("{}")))->autostart);
  // Off again: nothing to remove is no failure.
  EXPECT_EQ(*set_autostart(*this->db, this->autostart, args(R"({"autostart":false})")), "null");
}

// The entry's folder cannot be made (a file stands where it would go; a
// read-only folder does not stop the root user CI runs as): the command
// answers the reason and the stored flag stays as it was.
TYPED_TEST(ConfigCommandsTest, SetAutostartThatCannotWriteTheEntryAnswersTheErrorAndKeepsTheFlag) {
  // The stored default is on, so the flag is first switched off. Without this step a failed switch
  // to true would leave true behind either way, and the check that the flag was kept would prove
  // nothing.
  ASSERT_EQ(*set_autostart(*this->db, this->autostart, args(R"({"autostart":false})")), "null");
  // Creates a plain file under the folder's name. This works because nothing has made the folder
  // yet: switching off did not need it. The temporary stream closes at the end of the statement,
  // so the file is in place before the command runs.
  std::ofstream(this->autostart.file().parent_path()) << "not a folder";
  auto failed = set_autostart(*this->db, this->autostart, args(R"({"autostart":true})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Cannot write the autostart entry ")) << failed.error();
  EXPECT_FALSE(this->config().autostart);
  EXPECT_FALSE(records::read_json<Config>(*get_config(*this->db, this->autostart, args("{}")))->autostart);
}

// The desktop's own settings turn an entry off without removing it.
TYPED_TEST(ConfigCommandsTest, GetConfigReadsAnEntryTheDesktopTurnedOffAsOff) {
  // Switching on first creates the folder, which the streams below need because they create files
  // but not folders. It also leaves the stored flag true, so a false answer can come from the
  // entry alone.
  ASSERT_EQ(*set_autostart(*this->db, this->autostart, args(R"({"autostart":true})")), "null");
  for (const char* line : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    {
      // Opening the stream truncates the file, so the second pass tests its own line without the
      // first one's. The temporary closes before get_config reads the entry.
      std::ofstream(this->autostart.file()) << "[Desktop Entry]\nType=Application\nExec=mirabelquill\n" << line;
    }
    EXPECT_FALSE(records::read_json<Config>(*get_config(*this->db, this->autostart, args("{}")))->autostart) << line;
  }
}

// Runs one table through the setters that share a signature. Comparing whole records, not single
// members, shows that a setter changes its own member and leaves the others as they were.
TYPED_TEST(ConfigCommandsTest, OneMemberSettersStoreTheValueAsGiven) {
  using Setter = CommandResult (*)(db::Database&, const CommandArgs&);
  // `expected_change` applies to a copy of the record what the setter is expected to do to the
  // stored one, so a case needs no full expected record.
  struct Case {
    Setter setter;
    const char* json;
    std::function<void(Config&)> expected_change;
  };
  // The values show that the setters do not judge content: an unknown match type, a negative
  // number of seconds and empty texts are stored as they are. 4294967295 is the largest value an
  // unsigned 32-bit goal can hold. The trigger keys are filled first and emptied next, so the
  // empty list is a real change.
  const Case cases[] = {
      {set_minimize, R"({"minimize":true})", [](Config& c) { c.minimize = true; }},
      {set_enable_shortcut, R"({"enable":false})", [](Config& c) { c.enable_shortcut = false; }},
      {set_enable_sound, R"({"enable":false})", [](Config& c) { c.enable_sound = false; }},
      {set_enable_need_trigger_key, R"({"enable":true})", [](Config& c) { c.enable_need_trigger_key = true; }},
      {set_trigger_keys, R"({"keys":["tab","enter"]})", [](Config& c) { c.trigger_keys = {"tab", "enter"}; }},
      {set_trigger_keys, R"({"keys":[]})", [](Config& c) { c.trigger_keys = {}; }},
      {set_trigger_match_type, R"({"matchType":"anything"})", [](Config& c) { c.trigger_match_type = "anything"; }},
      {set_daily_goal, R"({"goal":4294967295})", [](Config& c) { c.daily_goal = 4294967295u; }},
      {set_auto_sync, R"({"autoSync":false})", [](Config& c) { c.auto_sync = false; }},
      {set_auto_sync_second, R"({"seconds":-3})", [](Config& c) { c.auto_sync_second = -3; }},
      {set_github_token, R"({"token":"ghp_1"})", [](Config& c) { c.github_token = "ghp_1"; }},
      {set_gitee_token, R"({"token":""})", [](Config& c) { c.gitee_token = ""; }},
      {set_webdav_config, R"({"url":"","username":"","password":"","enabled":true,"backupPath":""})",
       [](Config& c) {
         c.webdav_url = c.webdav_username = c.webdav_password = c.webdav_backup_path = "";
         c.webdav_enabled = true;
       }},
  };
  for (const Case& c : cases) {
    // The expectation starts from what is stored now, not from the defaults, so changes pile up
    // over the loop: after the first case `minimize` stays true in the expectation of the later
    // ones. It must be taken before the setter runs.
    Config expected = this->config();
    c.expected_change(expected);
    auto result = c.setter(*this->db, args(c.json));
    ASSERT_TRUE(result.has_value()) << c.json << ": " << result.error();
    EXPECT_EQ(*result, "null");
    EXPECT_EQ(this->config(), expected) << c.json;
  }
  // Setters save without announcing a change.
  EXPECT_EQ(this->notices(), (db::testing::Notices{0, 0}));
}

// Pins the exact error texts, which name the argument by its JSON key and the command by its
// function name. Reordering or renaming either one shows up here.
TYPED_TEST(ConfigCommandsTest, ArgumentErrorsAreRefusedBeforeAnythingIsLoaded) {
  using Setter = CommandResult (*)(db::Database&, const CommandArgs&);
  struct Case {
    Setter setter;
    const char* json;
    const char* error;
  };
  // The numbers sit just outside their ranges: -1 is one below the smallest u32, and 2147483648 is
  // one above the largest i32, 2147483647. A null and an absent key give different texts: null is
  // an invalid type, while an absent key is reported as a missing required key. For `set_config`
  // the gap is inside the object, so the text names the field `version` instead.
  const Case cases[] = {
      {set_daily_goal, R"({"goal":-1})",
       "invalid args `goal` for command `set_daily_goal`: invalid value: integer `-1`, expected u32"},
      {set_auto_sync_second, R"({"seconds":2147483648})",
       "invalid args `seconds` for command `set_auto_sync_second`: invalid value: integer `2147483648`, expected i32"},
      {set_minimize, R"({"minimize":"yes"})",
       "invalid args `minimize` for command `set_minimize`: invalid type: string \"yes\", expected a boolean"},
      {set_trigger_keys, R"({"keys":null})",
       "invalid args `keys` for command `set_trigger_keys`: invalid type: null, expected a sequence"},
      {set_github_token, R"({"token":null})",
       "invalid args `token` for command `set_github_token`: invalid type: null, expected a string"},
      {set_account_type, R"({})",
       "invalid args `accountType` for command `set_account_type`: command set_account_type missing required key "
       "accountType"},
      {set_webdav_config, R"({"url":"u","username":"n","password":"p","backupPath":"b"})",
       "invalid args `enabled` for command `set_webdav_config`: command set_webdav_config missing required key "
       "enabled"},
      {set_config, R"({"config":{"name":"x"}})",
       "invalid args `config` for command `set_config`: missing field `version`"},
  };
  for (const Case& c : cases) {
    auto result = c.setter(*this->db, args(c.json));
    ASSERT_FALSE(result.has_value()) << c.json;
    EXPECT_EQ(result.error(), c.error);
  }
  // A config record in the store would mean that one of the refused commands had gone on to the
  // database.
  EXPECT_FALSE(this->exists(std::string(db::keys::kConfigShared)));  // never loaded
}

TYPED_TEST(ConfigCommandsTest, SetLanguageRebuildsTheTray) {
  ASSERT_EQ(*set_language(*this->db, this->tray, args(R"({"language":"fr"})")), "null");
  EXPECT_EQ(this->config().language, "fr");
  EXPECT_EQ(this->tray.rebuilds(), 1);

  // From here on the rebuild fails, which separates the two steps of the command: the language
  // changes to "de" although the reply is an error. A caller must not take the error to mean that
  // nothing was saved.
  this->tray.fail_with("tray icon gone");
  auto failed = set_language(*this->db, this->tray, args(R"({"language":"de"})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "tray icon gone");
  EXPECT_EQ(this->config().language, "de");  // saved before the rebuild
}

// The loop checks the two effects of a setter, the stored text and the registration. The cases
// after it cover an empty text and a refused one.
TYPED_TEST(ConfigCommandsTest, HotkeySettersSaveThenRegister) {
  using Setter = CommandResult (*)(db::Database&, hotkey::Hotkeys&, const CommandArgs&);
  struct Case {
    Setter setter;
    hotkey::HotkeyId id;
    // A pointer to member lets one loop body address a different text field of the record for each
    // case.
    std::string Config::*member;
  };
  const Case cases[] = {
      {set_toggle_main_window_hotkey, hotkey::HotkeyId::Main, &Config::toggle_main_window_hotkey},
      {set_toggle_app_hotkey, hotkey::HotkeyId::App, &Config::toggle_app_hotkey},
      {set_toggle_search_hotkey, hotkey::HotkeyId::Search, &Config::toggle_search_hotkey},
      {set_create_from_clipboard_hotkey, hotkey::HotkeyId::CreateFromClipboard,
       &Config::create_from_clipboard_hotkey},
      {set_create_snippet_hotkey, hotkey::HotkeyId::CreateSnippet, &Config::create_snippet_hotkey},
      {set_edit_last_expanded_hotkey, hotkey::HotkeyId::EditLastExpanded, &Config::edit_last_expanded_hotkey},
      {set_reexpand_last_hotkey, hotkey::HotkeyId::ReexpandLast, &Config::reexpand_last_hotkey},
      {set_toggle_clipboard_hotkey, hotkey::HotkeyId::Clipboard, &Config::toggle_clipboard_hotkey},
      {set_capture_hotkey, hotkey::HotkeyId::Capture, &Config::capture_hotkey},
  };
  std::vector<fakes::RecordingHotkeys::Call> expected_calls;
  for (const Case& c : cases) {
    // The text carries the name from the hotkey's own spec, so a setter that wrote to another
    // hotkey's member would be noticed by the record comparison. It goes into the JSON below
    // unescaped and so must not contain quotes or backslashes.
    const std::string text = "Ctrl+" + std::string(hotkey::spec(c.id).name);
    Config expected = this->config();
    // This reads as `expected.*(c.member)`, because the plain dot binds tighter than `.*`.
    expected.*c.member = text;
    ASSERT_EQ(*c.setter(*this->db, this->hotkeys, args(R"({"hotkey":")" + text + R"("})")), "null");
    EXPECT_EQ(this->config(), expected) << text;
    expected_calls.push_back({c.id, text});
  }
  // Compares the complete list in order, so a second registration, a missing one or one under the
  // wrong id fails.
  EXPECT_EQ(this->hotkeys.calls(), expected_calls);

  // An empty text is stored and handed on (it removes the shortcut).
  ASSERT_EQ(*set_capture_hotkey(*this->db, this->hotkeys, args(R"({"hotkey":""})")), "null");
  EXPECT_EQ(this->config().capture_hotkey, "");
  EXPECT_EQ(this->hotkeys.calls().back(), (fakes::RecordingHotkeys::Call{hotkey::HotkeyId::Capture, ""}));

  // A refused registration is the command's error; the text stays saved.
  this->hotkeys.refuse_with("Invalid hotkey format: unknown key `Nope`");
  auto refused = set_capture_hotkey(*this->db, this->hotkeys, args(R"({"hotkey":"Nope"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Invalid hotkey format: unknown key `Nope`");
  EXPECT_EQ(this->config().capture_hotkey, "Nope");
}

TYPED_TEST(ConfigCommandsTest, SetAccountTypeSwitchesToThatAccountsTree) {
  // The github tree exists already, with one abbreviation.
  auto github_root = db::new_root_group("github");
  // The root record is stored before the group is added under its key. The later lookups of that
  // tree start from this same root.
  this->put_record(github_root);
  const std::string g = this->add_group(github_root.key, "G");
  const std::string s = this->add_snippet(g, "s");
  this->add_file(s, "f", "gh");
  const std::string local = this->add_group(kRoot, "L");
  // The capture has to be alive before the command runs, or the line it logs would be missed.
  base::log::ScopedCapture log(base::log::Level::Info);

  ASSERT_EQ(*set_account_type(*this->db, args(R"({"accountType":"github"})")), "null");
  EXPECT_EQ(this->config().account_type, "github");
  // The database's current user follows the stored account type, and the reads below depend on
  // that: the trigger list holds the github file's abbreviation.
  EXPECT_EQ(this->db->get_user_id(), "github");
  EXPECT_EQ(this->children(github_root.key), std::vector<std::string>{g});
  auto triggers = db::get_triggers(*this->db);
  ASSERT_EQ(triggers->size(), 1u);
  EXPECT_EQ(triggers->front().abbr_prefix, "gh");
  EXPECT_TRUE(log.sink().contains(base::log::Level::Info, "[Command] set_account_type: switched to 'github'"));

  // A type never used before gets an empty root; the other trees stay.
  ASSERT_EQ(*set_account_type(*this->db, args(R"({"accountType":"someone"})")), "null");
  // The key of a new root is the account type appended to "group_root_id_", here giving
  // "group_root_id_someone". The stored record equals a freshly built root, so it has no children
  // yet.
  EXPECT_EQ(this->group("group_root_id_someone"), db::new_root_group("someone"));
  EXPECT_TRUE(db::get_triggers(*this->db)->empty());
  EXPECT_EQ(this->children(kRoot), std::vector<std::string>{local});
  EXPECT_TRUE(this->exists(s));
}

// A one-member setter loads the record, changes it and saves it, so it fails on a record that
// cannot be read. `set_config` brings the whole record with it and can therefore replace the
// broken one.
TYPED_TEST(ConfigCommandsTest, SetConfigStoresWithoutApplyingAndRepairsAnUnreadableRecord) {
  ASSERT_TRUE(this->db->put_raw(db::keys::kConfigShared, "{broken").has_value());
  auto failed = set_minimize(*this->db, args(R"({"minimize":true})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Serialization error: ")) << failed.error();
  EXPECT_EQ(get_config(*this->db, this->autostart, args("{}")).error(), failed.error());

  Config record = db::default_config();
  // The account type and a hotkey are changed because their own setters have side effects. With
  // both differing from the defaults, the checks below can tell storing from applying.
  record.account_type = "gitee";
  record.capture_hotkey = "Alt+X";
  const std::string json = R"({"config":)" + records::write_json(record) + "}";
  ASSERT_EQ(*set_config(*this->db, args(json)), "null");
  EXPECT_EQ(this->config(), record);
  // The record says "gitee" by now but the database still works for "local". Switching trees takes
  // `set_account_type`, not a stored value.
  EXPECT_EQ(this->db->get_user_id(), "local");
  EXPECT_TRUE(this->hotkeys.calls().empty());
  EXPECT_EQ(this->db->triggers_published(), 0u);
  EXPECT_TRUE(set_minimize(*this->db, args(R"({"minimize":true})")).has_value());
}

TYPED_TEST(ConfigCommandsTest, CaptureSettingsDefaultUntilSavedAndASaveIsAnnounced) {
  auto defaults = get_capture_config(*this->db, args("{}"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(*defaults, records::write_json(records::CaptureConfig{}));
  EXPECT_FALSE(this->exists(std::string(db::keys::kCaptureConfig)));

  // The reply is compared with this text as is, so its members stand in the order the writer emits
  // them and without spaces.
  const std::string saved =
      R"({"colorPicker":{"defaultFormat":"rgb"},"pin":{"alwaysOnTop":false,"showToolbarOnHover":true},)"
      R"("ocrProvider":"tesseract"})";
  ASSERT_EQ(*set_capture_config(*this->db, args(R"({"config":)" + saved + "}")), "null");
  EXPECT_EQ(*get_capture_config(*this->db, args("{}")), saved);
  // The save marks one change, in contrast to the one-member setters above, which leave both
  // notice counts at zero.
  EXPECT_EQ(this->notices().marks, 1);
}

}  // namespace
}  // namespace mq::commands

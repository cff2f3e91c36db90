// The settings store on every store: defaults, the legacy record, failures,
// and secrets at rest.
#include "db/config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/log.hpp"
#include "db/support.hpp"
#include "device/machine_id.hpp"
#include "db/data_change.hpp"

namespace mq::db {
namespace {

using namespace testing;
using records::Config;

// A complete stored settings text in an order and spacing of its own, as an
// older version wrote it.
const std::string kLegacy =
    R"({ "version": "1.0.0", "name": "Ann", "minimize": true, "autostart": false, "enableShortcut": true,)"
    R"( "enableSound": false, "enableNeedTriggerKey": false, "enableToolbar": true, "triggerKeys": ["tab"],)"
    R"( "triggerMatchType": "left", "language": "de", "accountType": "local", "githubToken": "ghp_legacy",)"
    R"( "autoSync": false, "autoSyncSecond": 60, "machineId": "m", "toggleMainWindowHotkey": "Alt+H",)"
    R"( "toggleAppHotkey": "Alt+T", "toggleSearchHotkey": "Alt+F", "webdavEnabled": true,)"
    R"( "webdavPassword": "dav-secret" }  )";

// Each test below is built once for each store type in Stores, so its expectations must hold on
// all of them. Members of the fixture are reached through this-> because the base class depends on
// the template parameter.
template <class Store>
class ConfigTest : public DatabaseTest<Store> {};
TYPED_TEST_SUITE(ConfigTest, Stores);

// On an empty store the load also writes: the default record it returns is stored under the shared
// key, and nothing is put under the legacy key. The second load must then read that stored text
// back to the same value.
TYPED_TEST(ConfigTest, EmptyStoreGetsTheDefaultRecordStored) {
  auto first = this->db->get_config();
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  EXPECT_EQ(*first, default_config());
  EXPECT_EQ(first->machine_id, device::get_machine_id());
  EXPECT_EQ(first->create_snippet_hotkey, "Alt+Shift+N");
  EXPECT_EQ(this->raw("config_id_shared"), records::write_json(*first));
  EXPECT_EQ(*this->db->get_config(), *first);
  EXPECT_EQ(this->raw("config_id_local"), std::nullopt);
}

// The stored text of kLegacy has its own member order, spacing and trailing blanks, and no member
// for the create-snippet hotkey. Parsing it and writing it again would give another text, so the
// raw comparison shows that the text itself is copied to the shared key. The legacy key keeps its
// value.
TYPED_TEST(ConfigTest, LegacyRecordIsCopiedAsItWas) {
  this->put("config_id_local", kLegacy);
  auto config = this->db->get_config();
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  EXPECT_EQ(config->name, "Ann");
  EXPECT_EQ(config->github_token, "ghp_legacy");
  EXPECT_EQ(config->create_snippet_hotkey, "");  // the reading fallback, not the default record's
  EXPECT_EQ(this->raw("config_id_shared"), kLegacy);
  EXPECT_EQ(this->raw("config_id_local"), kLegacy);

  // From now on the legacy key is never read.
  this->put("config_id_local", "not json");
  EXPECT_EQ(this->db->get_config()->name, "Ann");
}

TYPED_TEST(ConfigTest, UnreadableTextsFailAndStayAsTheyAre) {
  // The shared text is unreadable: the legacy one is not consulted.
  this->put("config_id_local", kLegacy);
  // The object before the " x" is complete, so the reader fails only on what follows it. The
  // column depends on how long the default record's text is, so the test matches the message only
  // up to the word "column".
  const std::string damaged = records::write_json(default_config()) + " x";
  this->put("config_id_shared", damaged);
  auto failed = this->db->get_config();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DbError::Kind::Serialization);
  EXPECT_TRUE(failed.error().to_string().starts_with("Serialization error: trailing characters at line 1 column"));
  EXPECT_EQ(this->raw("config_id_shared"), damaged);
  EXPECT_EQ(this->db->set_github_token("t").error(), failed.error());  // loading first, it fails alike

  // A whole-record save replaces the unreadable text.
  ASSERT_TRUE(this->db->save_config(default_config()).has_value());
  // Saving a whole record does not need to read the old one, unlike the token setters, which is
  // why it gets the store out of this state.
  EXPECT_TRUE(this->db->get_config().has_value());
}

TYPED_TEST(ConfigTest, UnreadableLegacyTextWritesNothing) {
  // The text is 12 characters long and its closing brace is the twelfth. Only there is it known
  // that `version` is missing, hence column 12 in the message.
  this->put("config_id_local", R"({"name":"x"})");
  auto failed = this->db->get_config();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "Serialization error: missing field `version` at line 1 column 12");
  EXPECT_EQ(this->raw("config_id_shared"), std::nullopt);
}

TYPED_TEST(ConfigTest, NothingIsCachedBetweenLoads) {
  Config config = *this->db->get_config();
  config.language = "fr";
  // Writing the key directly goes round save_config, so a copy kept by the handle would still give
  // the old language.
  this->put("config_id_shared", records::write_json(config));
  EXPECT_EQ(this->db->get_config()->language, "fr");
}

// A token setter loads the record, changes one member and saves the whole record again, so a slip
// in it could alter other settings.
TYPED_TEST(ConfigTest, TokenSettersChangeOnlyTheirMember) {
  Config before = *this->db->get_config();
  ASSERT_TRUE(this->db->set_gitee_token("gitee-1").has_value());
  ASSERT_TRUE(this->db->set_github_token("ghp-1").has_value());
  Config after = *this->db->get_config();
  EXPECT_EQ(after.gitee_token, "gitee-1");
  EXPECT_EQ(after.github_token, "ghp-1");
  ASSERT_TRUE(this->db->set_github_token(std::nullopt).has_value());
  after = *this->db->get_config();
  EXPECT_EQ(after.github_token, std::nullopt);
  // The GitHub token is already back to absent, as in the default record. Copying back the other
  // token leaves no expected difference, so comparing whole records covers the members that are
  // not named here.
  after.gitee_token = before.gitee_token;
  EXPECT_EQ(after, before);
  // A cleared token stays in the text as an explicit null; the member is not dropped.
  EXPECT_NE(this->raw("config_id_shared")->find(R"("githubToken":null)"), std::string::npos);
}

TYPED_TEST(ConfigTest, SavingSettingsAnnouncesNothing) {
  ASSERT_TRUE(this->db->get_config().has_value());
  // The load above has already stored the default record, so only the save lies between the two
  // readings of the time.
  const std::int64_t marked = db::last_data_change();
  ASSERT_TRUE(this->db->save_config(default_config()).has_value());
  EXPECT_EQ(db::last_data_change(), marked);
}

// All three secrets contain the word SECRET, so one search of the stored text covers them. The
// record is sealed on its way into the store and opened on its way out, and callers of get_config
// see plain values.
TYPED_TEST(ConfigTest, SecretsAreNeverStoredInTheClear) {
  Config config = *this->db->get_config();
  config.github_token = "ghp_SECRET_1";
  config.gitee_token = "gitee_SECRET_2";
  config.webdav_password = "dav_SECRET_3";
  config.webdav_username = "ann";
  ASSERT_TRUE(this->db->save_config(config).has_value());

  const std::string stored = *this->raw("config_id_shared");
  EXPECT_EQ(stored.find("SECRET"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("githubToken":"mq-sealed:v1:)"), std::string::npos);
  EXPECT_NE(stored.find(R"("webdavUsername":"ann")"), std::string::npos);  // not a secret
  EXPECT_EQ(*this->db->get_config(), config);

  // Saving what was loaded, or the stored record itself, seals nothing twice.
  ASSERT_TRUE(this->db->save_config(*this->db->get_config()).has_value());
  EXPECT_EQ(*this->db->get_config(), config);
  // read_json does not open secrets, so as_stored still holds the sealed strings. If saving sealed
  // them a second time, the next load would open one layer and return a sealed string in place of
  // the token.
  Config as_stored = *records::read_json<Config>(*this->raw("config_id_shared"));
  ASSERT_TRUE(this->db->save_config(as_stored).has_value());
  EXPECT_EQ(*this->db->get_config(), config);
  // The token setter too.
  ASSERT_TRUE(this->db->set_gitee_token("gitee_SECRET_4").has_value());
  // The GitHub token and the WebDAV password contain SECRET too, so this also shows that the
  // setter's load and save left them sealed.
  EXPECT_EQ(this->raw("config_id_shared")->find("SECRET"), std::string::npos);
  EXPECT_EQ(this->db->get_config()->gitee_token, "gitee_SECRET_4");
}

TYPED_TEST(ConfigTest, PlainSecretsOfOlderRecordsAreSealedAtTheNextSave) {
  this->put("config_id_local", kLegacy);
  Config config = *this->db->get_config();
  EXPECT_EQ(config.webdav_password, "dav-secret");
  // The load copied the legacy text unchanged, so up to this save the password is still readable
  // under the shared key.
  ASSERT_TRUE(this->db->save_config(config).has_value());
  EXPECT_EQ(this->raw("config_id_shared")->find("dav-secret"), std::string::npos);
  EXPECT_EQ(this->db->get_config()->webdav_password, "dav-secret");
}

TYPED_TEST(ConfigTest, ASecretThatCannotBeOpenedReadsAsAbsent) {
  // A second protection with a key file of its own yields text in the sealed form that the store's
  // own key cannot open.
  platform::DataProtection foreign(this->dir.path() / "foreign.key");
  Config config = default_config();
  config.github_token = *foreign.protect("ghp_other_user");
  config.gitee_token = "plain";
  // The record is put in raw, because save_config would also seal the plain token that the test
  // wants to find unsealed.
  this->put("config_id_shared", records::write_json(config));

  base::log::ScopedCapture capture;
  auto loaded = this->db->get_config();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
  // A secret that cannot be opened costs only that member: the load succeeds, and the plain token
  // beside it is still read.
  EXPECT_EQ(loaded->github_token, std::nullopt);
  EXPECT_EQ(loaded->gitee_token, "plain");
  bool warned = false;
  for (const auto& line : capture.sink().lines()) {
    // One matching warning among the lines is enough, but the check below it applies to each
    // captured line, so the token may not appear in any of them.
    warned |= line.level == base::log::Level::Warn && line.message.starts_with("[Database] The stored githubToken");
    EXPECT_EQ(line.message.find("ghp_other_user"), std::string::npos);
  }
  EXPECT_TRUE(warned);
}

TYPED_TEST(ConfigTest, CaptureSettingsDefaultUntilSavedThenAnnounced) {
  auto defaults = this->db->get_capture_config();
  ASSERT_TRUE(defaults.has_value()) << defaults.error().to_string();
  EXPECT_EQ(records::write_json(*defaults),
            R"({"colorPicker":{"defaultFormat":"hex"},"pin":{"alwaysOnTop":true,"showToolbarOnHover":true},)"
            R"("ocrProvider":"auto"})");
  // Reading the capture settings stores no default, unlike get_config on an empty store.
  EXPECT_EQ(this->raw("capture_config"), std::nullopt);

  records::CaptureConfig changed = *defaults;
  changed.ocr_provider = records::OcrProviderType::Tesseract;
  changed.pin.always_on_top = false;
  ASSERT_TRUE(db::mark_data_changed(this->db->store()).has_value());
  const std::int64_t before = db::last_data_change();
  ASSERT_TRUE(this->db->set_capture_config(changed).has_value());
  // The time is kept in whole seconds, so a change within the same second as the mark gives an
  // equal value; a strict comparison would fail then.
  EXPECT_GE(db::last_data_change(), before);
  EXPECT_EQ(this->raw("capture_config"), records::write_json(changed));
  EXPECT_EQ(*this->db->get_capture_config(), changed);

  // Variant names are matched with their case, so "Auto" is not `auto`. The brace is column 1, the
  // quoted name columns 2 to 14 and the colon 15, which puts the opening quote of the value at
  // column 16.
  this->put("capture_config", R"({"ocrProvider":"Auto"})");
  EXPECT_EQ(this->db->get_capture_config().error().to_string(),
            "Serialization error: unknown variant `Auto`, expected one of `auto`, `macOS`, `windows`, `tesseract`, "
            "`paddle` at line 1 column 16");
}

TEST(ConfigProtectionFailureTest, ASecretThatCannotBeSealedIsNotStored) {
  vellum::testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  // The key file's folder is a regular file: no key can be made.
  Database db(FolderStore::open(dir.path()),
              std::make_shared<platform::DataProtection>(dir.path() / "file" / "secret.key"));
  Config config = default_config();
  ASSERT_TRUE(db.save_config(config).has_value());  // no secret, no key needed
  config.webdav_password = "pw";
  // The only difference from the save that worked is the password, so the key is first needed
  // here.
  auto failed = db.save_config(config);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DbError::Kind::Serialization);
  EXPECT_TRUE(failed.error().to_string().starts_with("Serialization error: cannot protect `webdavPassword`: "))
      << failed.error().to_string();
  // The failed save wrote nothing: the record of the first save is still there, without a
  // password.
  EXPECT_EQ(db.get_config()->webdav_password, std::nullopt);
}

// Each switch of the fault backend makes one kind of store call fail until it is reset, so the
// order of setting and clearing them decides which step of an operation is reached.
TEST_F(FaultyDatabaseTest, SettingsStoreFailures) {
  faults->fail_get = true;
  EXPECT_EQ(db->get_config().error().to_string(), kInjectedText);
  faults->fail_get = false;
  faults->fail_insert = true;
  EXPECT_EQ(db->get_config().error().to_string(), kInjectedText);  // the default record could not be saved
  // The outer result is a successful read and the inner optional says the key is absent, so the
  // failed insert left nothing behind.
  EXPECT_EQ(*db->get_raw("config_id_shared"), std::nullopt);
  faults->fail_insert = false;
  EXPECT_TRUE(db->get_config().has_value());
  EXPECT_TRUE(db->get_raw("config_id_shared")->has_value());

  // The capture settings are written even when the flush after them fails.
  faults->fail_flush = true;
  const int flushes = faults->flushes;
  records::CaptureConfig changed;
  changed.ocr_provider = records::OcrProviderType::Paddle;
  EXPECT_EQ(db->set_capture_config(changed).error().to_string(), kInjectedText);
  EXPECT_EQ(*db->get_capture_config(), changed);
  faults->fail_flush = false;
  ASSERT_TRUE(db->set_capture_config(changed).has_value());
  // The failed flush above did not add to the counter, so the one successful save brings it to
  // flushes + 1.
  EXPECT_EQ(faults->flushes, flushes + 1);
  ASSERT_TRUE(db->save_config(*db->get_config()).has_value());
  EXPECT_EQ(faults->flushes, flushes + 1);  // a settings save does not flush
}

}  // namespace
}  // namespace mq::db

// The backup document: its form and walk order, export-import-export, and
// every import that must be refused before anything is removed.
#include "db/backup.hpp"

#include <gtest/gtest.h>

#include "db/config.hpp"
#include "db/library_fixture.hpp"
#include "db/trigger.hpp"
#include "records/datetime.hpp"

namespace mq::db::testing {
namespace {

using records::Value;

template <class Store>
class BackupTest : public LibraryTest<Store> {
 protected:
  // The exported document, parsed.
  Value export_value() {
    auto text = this->db->export_backup();
    EXPECT_TRUE(text.has_value()) << text.error().to_string();
    return records::read_json<Value>(text.value()).value();
  }
  static std::vector<std::string> keys_of(const Value& list) {
    std::vector<std::string> keys;
    for (const Value& record : list) keys.push_back(record.at("key").get<std::string>());
    return keys;
  }
};
TYPED_TEST_SUITE(BackupTest, Stores);

TYPED_TEST(BackupTest, ExportWritesTheTreeInWalkOrderSortedAndPretty) {
  // root: [A, s1, dangling]; A: [B, s2]; B: [s3]
  const std::string a = this->add_group(kRoot, "A", ";");
  const std::string s1 = this->add_snippet(kRoot, "s1");
  const std::string b = this->add_group(a, "B");
  const std::string s2 = this->add_snippet(a, "s2", records::kSnippetDeleted, "gist");
  const std::string s3 = this->add_snippet(b, "s3");
  const std::string f1 = this->add_file(s1, "f1", "one");
  const std::string f2 = this->add_file(s2, "f2");
  this->add_file(s2, "dead", "", records::kFileDeleted);
  const std::string f3a = this->add_file(s3, "f3a");
  const std::string f3b = this->add_file(s3, "f3b");
  records::Group root = this->group(kRoot);
  root.children.insert(root.children.end(), {"group_id_gone", "snippet_id_gone", "other"});
  this->put_record(root);
  records::Config config = this->db->get_config().value();
  config.github_token = "ghp_secret";
  config.gitee_token = "gitee_secret";
  config.webdav_password = "dav_secret";
  config.webdav_username = "me";
  ASSERT_TRUE(this->db->save_config(config).has_value());
  const auto stored = this->dump();
  const Notices before = this->notices();

  auto text = this->db->export_backup();
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  EXPECT_EQ(this->dump(), stored);
  EXPECT_EQ(this->notices_since(before), (Notices{0, 0}));
  // Our pretty writer writes every object's members in ascending byte order:
  // the export is that form of itself at every depth.
  const Value doc = records::read_json<Value>(*text).value();
  EXPECT_EQ(*text, records::write_pretty_json(doc));
  EXPECT_TRUE(text->starts_with("{\n  \"account_type\": \"local\",\n  \"config\": {\n    \"accountType\": \"local\","))
      << text->substr(0, 120);
  EXPECT_TRUE(text->ends_with("\n  \"version\": \"1.0\"\n}"));

  std::vector<std::string> members;
  for (const auto& [name, value] : doc.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"account_type", "config", "files", "groups", "root_group", "snippets",
                                               "timestamp", "version"}));
  Value expected_config = records::to_value(config);
  expected_config["githubToken"] = nullptr;
  expected_config["giteeToken"] = nullptr;
  expected_config["webdavPassword"] = nullptr;
  EXPECT_EQ(doc["config"], expected_config);
  EXPECT_EQ(text->find("secret"), std::string::npos);

  EXPECT_EQ(doc["root_group"], records::to_value(this->group(kRoot)));
  EXPECT_EQ(TestFixture::keys_of(doc["groups"]), (std::vector<std::string>{a, b}));
  EXPECT_EQ(TestFixture::keys_of(doc["snippets"]), (std::vector<std::string>{s3, s2, s1}));
  EXPECT_EQ(TestFixture::keys_of(doc["files"]), (std::vector<std::string>{f3a, f3b, f2, f1}));
  EXPECT_EQ(doc["groups"][0], records::to_value(this->group(a)));
  EXPECT_EQ(doc["files"][3], records::to_value(this->file(f1)));
  // The deleted snippet is exported with its live file list only.
  records::Snippet exported_s2 = this->snippet(s2);
  exported_s2.files = {f2};
  EXPECT_EQ(doc["snippets"][1], records::to_value(exported_s2));

  const std::string timestamp = doc["timestamp"].get<std::string>();
  EXPECT_TRUE(timestamp.ends_with("+00:00")) << timestamp;
  EXPECT_TRUE(records::parse_utc(timestamp).has_value()) << timestamp;
}

TYPED_TEST(BackupTest, ExportOfAnEmptyLibraryAndOfAnAccountWithoutRoot) {
  Value doc = this->export_value();
  EXPECT_EQ(doc["root_group"], records::to_value(new_root_group("local")));
  for (const char* list : {"groups", "snippets", "files"}) EXPECT_EQ(doc[list], Value::array()) << list;
  EXPECT_NE(this->db->export_backup()->find("\"files\": [],"), std::string::npos);

  this->db->set_user_id("nobody");
  doc = this->export_value();
  EXPECT_TRUE(doc["root_group"].is_null());
  EXPECT_EQ(doc["account_type"], "local");  // from the settings, not the user id
  for (const char* list : {"groups", "snippets", "files"}) EXPECT_EQ(doc[list], Value::array()) << list;
}

TYPED_TEST(BackupTest, ExportImportExportGivesTheSameDocumentButItsTime) {
  const std::string a = this->add_group(kRoot, "A", ";");
  const std::string s = this->add_snippet(a, "s", records::kSnippetChanged, "gist");
  this->add_file(s, "f", "sig");
  this->add_file(s, "g");
  this->add_snippet(kRoot, "top");
  const std::string text = this->db->export_backup().value();
  Value first = records::read_json<Value>(text).value();

  // Something else in between, which the import replaces.
  ASSERT_TRUE(this->db->create_group("later", kRoot).has_value());
  const Notices before = this->notices();
  auto imported = this->db->import_backup(text);
  ASSERT_TRUE(imported.has_value()) << imported.error().to_string();
  // The wipe announces, and so does the import.
  EXPECT_EQ(this->notices_since(before), (Notices{2, 2}));

  Value second = this->export_value();
  first.erase("timestamp");
  second.erase("timestamp");
  EXPECT_EQ(first, second);
  const auto triggers = get_triggers(*this->db);
  ASSERT_EQ(triggers->size(), 1u);
  EXPECT_EQ(triggers->front().abbr_prefix, ";sig");
}

TYPED_TEST(BackupTest, ImportRestoresUnderTheDocumentsKeysAndLeavesSettingsAlone) {
  // A document of the github account, with a root-keyed entry in `groups`.
  records::Group github_root = new_root_group("github");
  records::Group g;
  g.key = "group_id_g";
  g.super_key = github_root.key;
  g.title = "G";
  g.expand_in = {"*", {}};
  github_root.children = {g.key};
  records::Group stray_root = new_root_group("gitee");
  records::Config other_config = default_config();
  other_config.account_type = "github";
  Value doc = {{"account_type", "github"},
               {"config", records::to_value(other_config)},
               {"root_group", records::to_value(github_root)},
               {"groups", {records::to_value(g), records::to_value(stray_root)}},
               {"snippets", "not a list"},
               {"version", "1.0"}};
  const std::string old = this->add_group(kRoot, "old");
  ASSERT_TRUE(this->db->put_raw("capture_config", R"({"ocrProvider":"auto"})").has_value());
  ASSERT_TRUE(this->db->put_raw("clipboard:1", "{}").has_value());
  ASSERT_TRUE(this->db->get_config().has_value());
  const std::string settings = this->db->get_raw(keys::kConfigShared).value().value_or("");
  ASSERT_FALSE(settings.empty());

  ASSERT_TRUE(this->db->import_backup(records::write_json(doc)).has_value());
  EXPECT_EQ(this->group("group_root_id_github"), github_root);
  EXPECT_EQ(this->group(g.key), g);
  EXPECT_FALSE(this->exists("group_root_id_gitee"));
  EXPECT_FALSE(this->exists(old));
  EXPECT_EQ(this->group(kRoot), new_root_group("local"));  // the wipe's fresh root
  EXPECT_EQ(this->db->get_raw(keys::kConfigShared).value(), settings);
  EXPECT_EQ(this->db->get_raw("capture_config").value(), R"({"ocrProvider":"auto"})");
  EXPECT_TRUE(this->exists("clipboard:1"));
  EXPECT_EQ(this->db->get_user_id(), "local");
}

TYPED_TEST(BackupTest, RefusedDocumentsLeaveTheStoreUntouched) {
  const std::string a = this->add_group(kRoot, "A");
  const std::string s = this->add_snippet(a, "s");
  this->add_file(s, "f", "abbr");
  ASSERT_TRUE(this->db->get_config().has_value());
  const auto before = this->dump();

  records::Snippet snippet = this->snippet(s);
  records::File file = this->file("file_id_f");
  auto with_key = [](auto record, std::string key) {
    record.key = std::move(key);
    return records::to_value(record);
  };
  const Value good_groups = {records::to_value(this->group(a))};
  struct Case {
    const char* name;
    std::string document;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", "{\"groups\": [", "Serialization error: EOF while parsing a list at line 1 column 12"},
      {"not an object", "[1, 2]", "Serialization error: invalid type: sequence, expected a map"},
      {"a record that does not read",
       records::write_json(Value{{"groups", good_groups}, {"snippets", {{{"key", "snippet_id_x"}}}}}),
       "Serialization error: snippets[0]: missing field `superKey`"},
      {"the settings key",
       records::write_json(Value{{"groups", good_groups}, {"snippets", {with_key(snippet, "config_id_shared")}}}),
       "Invalid operation: Backup refused: snippet key \"config_id_shared\" does not begin with \"snippet_id_\""},
      {"a clipboard key", records::write_json(Value{{"files", {with_key(file, "clipboard:1")}}}),
       "Invalid operation: Backup refused: file key \"clipboard:1\" does not begin with \"file_id_\""},
      {"the statistics key",
       records::write_json(Value{{"groups", {with_key(this->group(a), "mirabelquill_usage_stats")}}}),
       "Invalid operation: Backup refused: group key \"mirabelquill_usage_stats\" does not begin with \"group_id_\""},
      {"another record type's prefix", records::write_json(Value{{"snippets", {with_key(snippet, "group_id_x")}}}),
       "Invalid operation: Backup refused: snippet key \"group_id_x\" does not begin with \"snippet_id_\""},
      {"a root group outside the roots", records::write_json(Value{{"root_group", with_key(this->group(a), "group_id_r")}}),
       "Invalid operation: Backup refused: root group key \"group_id_r\" does not begin with \"group_root_id_\""},
  };
  for (const Case& c : cases) {
    auto imported = this->db->import_backup(c.document);
    ASSERT_FALSE(imported.has_value()) << c.name;
    EXPECT_EQ(imported.error().to_string(), c.error) << c.name;
    EXPECT_EQ(this->dump(), before) << c.name;
  }
  EXPECT_EQ(this->notices(), (Notices{0, 0}));
}

}  // namespace
}  // namespace mq::db::testing

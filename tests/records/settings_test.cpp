// The settings record: the default record against the reading fallbacks,
// the required members, the array form and the generic value form.
#include "records/settings.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace mq::records {
namespace {

// A fixed identifier makes two default records equal, so tests can build the expected record
// afresh.
const std::string kMachineId(64, 'a');
Config default_config() {
  return Config::make_default([] { return kMachineId; });
}

// The default record's members as a generic value, less `names`, as text.
std::string default_without(std::initializer_list<std::string_view> names) {
  // Going through the generic value allows members to be erased by name, but the resulting text
  // has sorted keys instead of the declared order. With no names it gives the complete record.
  Value v = to_value(default_config());
  for (auto name : names) v.erase(std::string(name));
  return write_json(v);
}

// Success gives the word `read`, so tables can list accepted inputs beside failures. The position
// is left out, which keeps the expected texts independent of where a member lies.
std::string read_failure(std::string_view text) {
  auto r = read_json<Config>(text);
  return r ? "read" : r.error().message();
}

TEST(ConfigTest, DefaultRecord) {
  // Pins the default values together with the declared order of all 38 members. The array form
  // depends on that order too, so moving a member changes both.
  EXPECT_EQ(write_json(default_config()),
            R"({"name":"Guest","key":null,"version":"2.0.0","minimize":false,"autostart":true,)"
            R"("enableShortcut":true,"enableSound":true,"enableNeedTriggerKey":false,"enableToolbar":true,)"
            R"("triggerKeys":["spacebar"],"triggerMatchType":"right","language":"en","accountType":"local",)"
            R"("githubToken":null,"giteeToken":null,"userEmail":null,"userAvatar":null,"autoSync":true,)"
            R"("autoSyncSecond":15,"machineId":")" +
                kMachineId +
                R"(","toggleMainWindowHotkey":"Alt+Shift+H","toggleAppHotkey":"Alt+Shift+T",)"
                R"("toggleSearchHotkey":"Alt+Shift+F","toggleSettingsHotkey":"Ctrl+,",)"
                R"("createFromClipboardHotkey":"Alt+Shift+V","createSnippetHotkey":"Alt+Shift+N",)"
                R"("editLastExpandedHotkey":"Alt+Shift+E","reexpandLastHotkey":"Alt+Shift+R",)"
                R"("toggleClipboardHotkey":"Alt+Shift+C","captureHotkey":"Alt+Shift+S","webdavEnabled":false,)"
                R"("webdavUrl":null,"webdavUsername":null,"webdavPassword":null,"webdavBackupPath":null,)"
                R"("dailyGoal":20,"customRuntimes":[],)"
                R"("ocrModelConfig":{"modelsDir":"models","autoDownload":true,"paddleModelVersion":"server"}})");

  // The device identifier is asked for anew for every default record.
  int calls = 0;
  auto next_id = [&] { return std::to_string(++calls); };
  EXPECT_EQ(Config::make_default(next_id).machine_id, "1");
  EXPECT_EQ(Config::make_default(next_id).machine_id, "2");

  const Config read = *read_json<Config>(write_json(default_config()));
  EXPECT_EQ(read, default_config());
  EXPECT_EQ(*from_value<Config>(to_value(read)), read);
}

TEST(ConfigTest, ReadingFallbacksAreNotTheDefaults) {
  // Thirteen members are left out, all of which may be missing from an object. The default for
  // `toggleClipboardHotkey` is `Alt+Shift+C`, for example, yet a stored record without it reads as
  // an empty text.
  const auto read = read_json<Config>(
      default_without({"toggleSettingsHotkey", "createFromClipboardHotkey", "createSnippetHotkey",
                       "editLastExpandedHotkey", "reexpandLastHotkey", "toggleClipboardHotkey", "captureHotkey",
                       "dailyGoal", "customRuntimes", "ocrModelConfig", "key", "githubToken", "webdavUrl"}));
  ASSERT_TRUE(read) << read.error().to_string();
  Config expected = default_config();
  // These five fall back to no shortcut; the others to the default values.
  expected.create_from_clipboard_hotkey = "";
  expected.create_snippet_hotkey = "";
  expected.edit_last_expanded_hotkey = "";
  expected.reexpand_last_hotkey = "";
  expected.toggle_clipboard_hotkey = "";
  EXPECT_EQ(*read, expected);
  const std::string written = write_json(*read);
  // The empty shortcuts are written as empty texts, not as null and not left out, so a second read
  // gives the same record.
  EXPECT_NE(written.find(R"("createFromClipboardHotkey":"","createSnippetHotkey":"","editLastExpandedHotkey":"",)"
                         R"("reexpandLastHotkey":"","toggleClipboardHotkey":"","captureHotkey":"Alt+Shift+S")"),
            std::string::npos)
      << written;
}

TEST(ConfigTest, ReadingFailures) {
  const std::string base = default_without({});
  // Parses the base anew for each call, so the cases don't affect each other. A member that
  // doesn't exist yet is added, which the `unknown` case uses.
  auto with = [&](std::string_view member, std::string_view value) {
    Value v = *read_json<Value>(base);
    v[std::string(member)] = *read_json<Value>(value);
    return write_json(v);
  };
  // With both `version` and `name` gone, the failure names `name`, the first in declared order.
  // 2147483648 is one more than an i32 can hold, and `20.0` is refused for a whole number even
  // though it has no fraction.
  const std::pair<std::string, std::string> cases[] = {
      // required members have a default value but no reading fallback
      {default_without({"autoSyncSecond"}), "missing field `autoSyncSecond`"},
      {default_without({"webdavEnabled"}), "missing field `webdavEnabled`"},
      {default_without({"version", "name"}), "missing field `name`"},
      {default_without({"toggleMainWindowHotkey"}), "missing field `toggleMainWindowHotkey`"},
      {with("dailyGoal", "-1"), "invalid value: integer `-1`, expected u32"},
      {with("dailyGoal", "20.0"), "invalid type: floating point `20.0`, expected u32"},
      {with("autoSyncSecond", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {with("autoSyncSecond", "0"), "read"},
      // null never stands for a fallback
      {with("captureHotkey", "null"), "invalid type: null, expected a string"},
      {with("customRuntimes", "null"), "invalid type: null, expected a sequence"},
      {with("triggerKeys", "[1]"), "invalid type: integer `1`, expected a string"},
      {with("ocrModelConfig", R"({"paddleModelVersion":"Server"})"),
       "unknown variant `Server`, expected `server` or `mobile`"},
      {with("customRuntimes", R"([{"id":"r","name":"R","executable":"x"}])"), "missing field `args`"},
      {with("unknown", R"([{"a":[null,1.5e3]}])"), "read"},
      {"[]", "invalid length 0, expected struct Config with 38 elements"},
      {"true", "invalid type: boolean `true`, expected struct Config"},
  };
  for (const auto& [text, failure] : cases) EXPECT_EQ(read_failure(text), failure) << text;

  // A name differing in case is an unknown member.
  std::string renamed = base;
  // The opening quote in the search matters: `webdavUsername` also ends in `name`.
  renamed.replace(renamed.find(R"("name":)"), 7, R"("Name":)");
  EXPECT_EQ(read_failure(renamed), "missing field `name`");

  std::string twice = base;
  // A repeated member fails even though both values are the same, unlike a repeated file name in
  // the encoded description, where the later one wins.
  twice.replace(twice.find(R"("name":"Guest")"), 14, R"("name":"Guest","name":"Guest")");
  EXPECT_EQ(read_failure(twice), "duplicate field `name`");
  // Blanks and line breaks after the object are skipped; the `x` is what causes the failure.
  EXPECT_EQ(read_failure(base + " \n x"), "trailing characters");

  EXPECT_EQ(
      Config::from_command_arg(CommandArgs(*read_json<Value>(R"({"config":)" + default_without({"machineId"}) + "}")))
          .error(),
      "invalid args `config` for command `set_config`: missing field `machineId`");
  EXPECT_EQ(*Config::from_command_arg(CommandArgs(*read_json<Value>(R"({"config":)" + base + "}"))), default_config());
}

TEST(ConfigTest, OptionalMembersReadNullAsAbsent) {
  // Covers the three states of an optional member: present as null, left out, and holding a text.
  Value v = to_value(default_config());
  v["key"] = nullptr;
  v.erase("githubToken");
  v["webdavPassword"] = "secret";
  const Config c = *read_json<Config>(write_json(v));
  EXPECT_EQ(c.key, std::nullopt);
  EXPECT_EQ(c.github_token, std::nullopt);
  EXPECT_EQ(c.webdav_password, "secret");
  EXPECT_NE(write_json(c).find(R"("name":"Guest","key":null,)"), std::string::npos);
}

TEST(ConfigTest, ArrayForm) {
  // Elements of the default record's members in declared order.
  Value members = Value::array();
  const Value object = to_value(default_config());
  // The generic object is sorted, so the elements are fetched by name in the order of the member
  // definitions. Element i is then the value for member i.
  for (const MemberDef& m : Config::json_def().members()) members.push_back(object.at(std::string(m.name)));

  // Builds an array of the first n elements; n must not exceed 38.
  auto first = [&](std::size_t n) {
    Value a = Value::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(members[i]);
    return a;
  };
  // Only dailyGoal, customRuntimes and ocrModelConfig may lie beyond the end.
  const auto up_to_backup_path = read_json<Config>(write_json(first(35)));
  ASSERT_TRUE(up_to_backup_path) << up_to_backup_path.error().to_string();
  // Element 35 is `webdavBackupPath`, so only members with an array fallback are missing, and
  // their fallbacks equal the defaults.
  EXPECT_EQ(*up_to_backup_path, default_config());
  EXPECT_EQ(*from_value<Config>(first(38)), default_config());
  // Ending among the shortcuts fails at webdavEnabled, not at the first shortcut.
  EXPECT_EQ(read_failure(write_json(first(24))), "invalid length 30, expected struct Config with 38 elements");
  // `webdavBackupPath` is optional in an object, yet the array form must hold an element for it.
  EXPECT_EQ(from_value<Config>(first(34)).error().message(),
            "invalid length 34, expected struct Config with 38 elements");
  // An extra element is refused rather than ignored, in contrast to an unknown member of an
  // object.
  Value too_long = first(38);
  too_long.push_back(1);
  EXPECT_EQ(from_value<Config>(too_long).error().message(), "invalid length 39, expected fewer elements in array");
}

TEST(ConfigTest, GenericValueSortsTheKeys) {
  const Value v = to_value(default_config());
  std::string keys;
  // Names are joined with commas, so the checks below can match whole names at either end.
  for (const auto& [name, item] : v.items()) keys += name + ",";
  EXPECT_EQ(keys.find("accountType,autoSync,"), 0u) << keys;
  // `webdavUsername,` is 15 characters long, so this position means that it is the last key.
  EXPECT_EQ(keys.rfind("webdavUsername,"), keys.size() - 15) << keys;
  EXPECT_EQ(write_json(v["ocrModelConfig"]),
            R"({"autoDownload":true,"modelsDir":"models","paddleModelVersion":"server"})");
  // A search limited to position 0 tests how the text starts: written directly, the record begins
  // with `name` and not with the alphabetically first key.
  EXPECT_EQ(write_json(default_config()).rfind(R"({"name":)", 0), 0u);
}

TEST(CustomRuntimeTest, ReadingRules) {
  const auto minimal = read_json<CustomRuntime>(R"({"id":"deno","name":"Deno","executable":"deno","args":[]})");
  // The four members given are the required ones; the run mode falls back to `inline` and the
  // runtime to enabled.
  EXPECT_EQ(*minimal, (CustomRuntime{"deno", "Deno", "deno", {}, std::nullopt, "inline", std::nullopt, true}));
  EXPECT_EQ(write_json(*minimal), R"({"id":"deno","name":"Deno","executable":"deno","args":[],"fileExtension":null,)"
                                  R"("executeMode":"inline","wrapperTemplate":null,"enabled":true})");
  EXPECT_EQ(read_json<CustomRuntime>(R"(["r","R","x",["{file}"],"ts","shell"])")->execute_mode, "shell");
  // Here the array may stop after `args`, since the optional members behind it also fall back in
  // the array form. Three elements are too few because `args` itself is required.
  EXPECT_EQ(*read_json<CustomRuntime>(R"(["r","R","x",[]])"),
            (CustomRuntime{"r", "R", "x", {}, std::nullopt, "inline", std::nullopt, true}));
  EXPECT_EQ(read_json<CustomRuntime>(R"(["r","R","x"])").error().message(),
            "invalid length 3, expected struct CustomRuntime with 8 elements");
  EXPECT_EQ(
      read_json<CustomRuntime>(R"({"id":"r","name":"R","executable":"x","args":[],"enabled":null})").error().message(),
      "invalid type: null, expected a boolean");

  EXPECT_EQ(CustomRuntime::from_command_arg(CommandArgs(*read_json<Value>(R"({"runtime":{"id":"r"}})"))).error(),
            "invalid args `runtime` for command `test_custom_runtime`: missing field `name`");
}

TEST(OcrModelConfigTest, EverythingFallsBack) {
  EXPECT_EQ(*read_json<OcrModelConfig>("{}"), OcrModelConfig{});
  EXPECT_EQ(*read_json<OcrModelConfig>("[]"), OcrModelConfig{});
  // A variant may also be given as an object with the variant's name as its key and null as its
  // value.
  EXPECT_EQ(read_json<OcrModelConfig>(R"({"paddleModelVersion":{"mobile":null}})")->paddle_model_version,
            PaddleModelVersion::Mobile);
  EXPECT_EQ(read_json<OcrModelConfig>(R"({"modelsDir":null})").error().message(),
            "invalid type: null, expected a string");
  // The debug text is capitalised, while the JSON text is lower case, so the two must not be
  // swapped: reading `Server` fails.
  EXPECT_EQ(debug_string(PaddleModelVersion::Server), "Server");
  EXPECT_EQ(debug_string(PaddleModelVersion::Mobile), "Mobile");
}

}  // namespace
}  // namespace mq::records

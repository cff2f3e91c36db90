// The clipboard history's records: the item's omitted members and its time
// stamp in UTC, the settings' reading fallbacks, and the failure texts.
#include "records/clipboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace mq::records {
namespace {

// "ok: <compact text of what was read>" or the failure text without position.
template <class T>
std::string reread(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? "ok: " + write_json(*r) : r.error().message();
}

CommandArgs args(std::string_view text) { return CommandArgs(*read_json<Value>(text)); }

const std::string kHead = R"("id":"1","type":"text","value":"v","search":"s","group":"text")";
const std::string kTime = R"("createTime":"2024-05-01T08:00:00Z")";

TEST(ClipboardItemTest, MembersAndTheirOmission) {
  const std::pair<std::string, std::string> cases[] = {
      // favorite and hash fall back, and are always written
      {"{" + kHead + "," + kTime + "}",
       "ok: {" + kHead + R"(,"favorite":false,"createTime":"2024-05-01T08:00:00Z","hash":""})"},
      // optional members: null or missing reads as absent and is left out; 0 is kept
      {"{" + kHead + "," + kTime + R"(,"note":null,"width":0,"path":null,"zzz":{"note":1}})",
       "ok: {" + kHead + R"(,"favorite":false,"createTime":"2024-05-01T08:00:00Z","hash":"","width":0})"},
      {R"({"path":"C:\\a.png","y":-5,"x":-2147483648,"height":4294967295,"width":1,"subtype":"path",)"
       R"("hash":"00ff00ff00ff00ff","createTime":"2024-05-01T08:00:00Z","favorite":true,"group":"image",)"
       R"("search":"screenshot 1x1","value":"C:\\a.png","type":"image","id":"2","note":"n"})",
       R"(ok: {"id":"2","type":"image","value":"C:\\a.png","search":"screenshot 1x1","group":"image",)"
       R"("favorite":true,"createTime":"2024-05-01T08:00:00Z","hash":"00ff00ff00ff00ff","subtype":"path",)"
       R"("width":1,"height":4294967295,"x":-2147483648,"y":-5,"note":"n","path":"C:\\a.png"})"},
      // the array form needs all fifteen members, optional ones as null
      {R"(["1","html","v","s","text",false,"2024-05-01T08:00:00Z","",null,null,null,null,null,null,null])",
       R"(ok: {"id":"1","type":"html","value":"v","search":"s","group":"text","favorite":false,)"
       R"("createTime":"2024-05-01T08:00:00Z","hash":""})"},
      {R"(["1","html","v","s","text",false,"2024-05-01T08:00:00Z","",null,null,null,null,null,null])",
       "invalid length 14, expected struct ClipboardItem with 15 elements"},
      {R"(["1","html","v","s","text"])", "invalid length 6, expected struct ClipboardItem with 15 elements"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reread<ClipboardItem>(in), out) << in;
}

TEST(ClipboardItemTest, CreateTimeIsKeptInUtc) {
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01T00:30:00-08:30", "2024-05-01T09:00:00Z"},
      {"2024-05-01 08:00:00.120Z", "2024-05-01T08:00:00.120Z"},
      {"2024-05-01t08:00:00.000010utc", "2024-05-01T08:00:00.000010Z"},
      {"2024-05-01T08:00:00.1234567Z", "2024-05-01T08:00:00.123456700Z"},
      {"2024-05-01T08:00:00.000Z", "2024-05-01T08:00:00Z"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(reread<ClipboardItem>("{" + kHead + R"(,"createTime":")" + in + R"("})"),
              "ok: {" + kHead + R"(,"favorite":false,"createTime":")" + out + R"(","hash":""})")
        << in;
  }
  for (const char* bad : {"2024-05-01", "2024-05-01T08:00:00", "2024-05-01T08:00:00Z ", "yesterday"}) {
    const auto r = read_json<ClipboardItem>("{" + kHead + R"(,"createTime":")" + bad + R"("})");
    EXPECT_FALSE(r) << bad;
  }
  EXPECT_EQ(reread<ClipboardItem>("{" + kHead + R"(,"createTime":1714550400})"),
            "invalid type: integer `1714550400`, expected an RFC 3339 date-time string");
}

TEST(ClipboardItemTest, ReadingFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {"{" + kHead + "}", "missing field `createTime`"},
      {R"({"id":"1"})", "missing field `type`"},
      {"{" + kHead + "," + kTime + R"(,"width":-1})", "invalid value: integer `-1`, expected u32"},
      {"{" + kHead + "," + kTime + R"(,"height":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"{" + kHead + "," + kTime + R"(,"x":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {"{" + kHead + "," + kTime + R"(,"y":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {"{" + kHead + "," + kTime + R"(,"favorite":null})", "invalid type: null, expected a boolean"},
      {"{" + kHead + "," + kTime + R"(,"hash":null})", "invalid type: null, expected a string"},
      {"{" + kHead + "," + kTime + R"(,"note":1})", "invalid type: integer `1`, expected a string"},
      {"{" + kHead + "," + kTime + R"(,"id":"2"})", "duplicate field `id`"},
      {R"({"id":"1","type":"Text"})",
       "unknown variant `Text`, expected one of `text`, `html`, `rtf`, `image`, `files`"},
      {R"({"id":"1","type":"rtf","value":"v","search":"s","group":"html"})",
       "unknown variant `html`, expected one of `text`, `image`, `files`"},
      {"{" + kHead + "," + kTime + R"(,"subtype":"URL"})",
       "unknown variant `URL`, expected one of `url`, `email`, `color`, `path`"},
      {"{" + kHead + "," + kTime + R"(,"subtype":{"email":null}})",
       "ok: {" + kHead + R"(,"favorite":false,"createTime":"2024-05-01T08:00:00Z","hash":"","subtype":"email"})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reread<ClipboardItem>(in), out) << in;
}

TEST(ClipboardItemTest, CommandArgument) {
  const auto item = ClipboardItem::from_command_arg(
      args("{\"item\":{" + kHead + R"(,"createTime":"2024-05-01T10:00:00.5+02:00","width":null}})"));
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->create_time, (UtcTime{1714550400, 500'000'000}));
  EXPECT_EQ(item->width, std::nullopt);
  EXPECT_EQ(ClipboardItem::from_command_arg(args("{\"item\":{" + kHead + "}}")).error(),
            "invalid args `item` for command `insert_clipboard_item`: missing field `createTime`");
  EXPECT_EQ(ClipboardItem::from_command_arg(args("{\"item\":{" + kHead + R"(,"createTime":"now"}})")).error(),
            "invalid args `item` for command `insert_clipboard_item`: input contains invalid characters");
}

TEST(ClipboardConfigTest, EveryMemberFallsBack) {
  const std::string defaults =
      R"({"enabled":true,"autoPaste":"single","copyPlain":false,"pastePlain":false,"autoSort":true,)"
      R"("maxCount":500,"duration":30,"position":"cursor","maxSize":50})";
  EXPECT_EQ(write_json(ClipboardConfig{}), defaults);
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "ok: " + defaults},
      {"[]", "ok: " + defaults},
      {R"({"maxCount":0,"duration":0,"position":"remember"})",
       R"(ok: {"enabled":true,"autoPaste":"single","copyPlain":false,"pastePlain":false,"autoSort":true,)"
       R"("maxCount":0,"duration":0,"position":"remember","maxSize":50})"},
      {R"([false,"double"])",
       R"(ok: {"enabled":false,"autoPaste":"double","copyPlain":false,"pastePlain":false,"autoSort":true,)"
       R"("maxCount":500,"duration":30,"position":"cursor","maxSize":50})"},
      {R"({"maxCount":500.5})", "invalid type: floating point `500.5`, expected u32"},
      {R"({"maxCount":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"position":null})", "invalid type: null, expected a string"},
      {R"({"maxCount":null})", "invalid type: null, expected u32"},
      {R"([true,"single",false,false,true,500,30,"cursor",50,1])", "trailing characters"},
      {"null", "invalid type: null, expected struct ClipboardConfig"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reread<ClipboardConfig>(in), out) << in;

  ClipboardConfig off;
  off.enabled = false;
  EXPECT_EQ(*ClipboardConfig::from_command_arg(args(R"({"config":{"enabled":false}})")), off);
  EXPECT_EQ(ClipboardConfig::from_command_arg(args(R"({"config":{"duration":"30"}})")).error(),
            "invalid args `config` for command `set_clipboard_config`: invalid type: string \"30\", expected u32");
}

}  // namespace
}  // namespace mq::records

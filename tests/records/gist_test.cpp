// The gist services' replies and the request bodies sent to them.
#include "records/gist.hpp"

#include <gtest/gtest.h>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::Case;
using reading::text_read;

// Each reply is read into a record and written back as compact JSON, so one string shows both what
// was kept and what was dropped. In the first row truncated, owner and comments vanish, the two
// files come out in key order, and the empty file a.md gets null for its four members. A missing
// member is reported at the brace that closes its record, a wrong type where the value starts.
TEST(GistRecordsTest, GistReplies) {
  // The tail is 54 bytes long and the column of the missing files member rests on that:
  // {"id":"aa", takes 11 bytes, the tail brings it to 65, and the closing brace is column 66.
  const std::string tail = R"("html_url":"https://gist.github.com/aa","public":false)";
  const std::vector<Case> cases = {
      {R"({"id":"aa","description":"Mail|-|{}",)"
       R"("files":{"b.txt":{"size":-3,"raw_url":"https://r/b","type":"text/plain",)"
       R"("content":"hi","truncated":false},"a.md":{}},"html_url":"https://gist.github.com/aa","public":true,)"
       R"("updated_at":"2024-05-01T08:00:00Z","owner":{"login":"me"},"comments":0})",
       R"(ok: {"id":"aa","description":"Mail|-|{}","files":{"a.md":{"size":null,"raw_url":null,"type":null,)"
       R"("content":null},"b.txt":{"size":-3,"raw_url":"https://r/b","type":"text/plain","content":"hi"}},)"
       R"("html_url":"https://gist.github.com/aa","public":true,"updated_at":"2024-05-01T08:00:00Z"})"},
      // description and updated_at missing or null; no files
      {R"({"id":"aa","files":{},)" + tail + "}",
       R"(ok: {"id":"aa","description":null,"files":{},)" + tail + R"(,"updated_at":null})"},
      {R"({"id":"aa","description":null,"files":{},"updated_at":null,)" + tail + "}",
       R"(ok: {"id":"aa","description":null,"files":{},)" + tail + R"(,"updated_at":null})"},
      {R"({"id":"aa",)" + tail + "}", "missing field `files` at line 1 column 66"},
      {R"({"files":{},"public":true})", "missing field `id` at line 1 column 26"},
      {R"({"id":7,"files":{},)" + tail + "}", "invalid type: integer `7`, expected a string at line 1 column 7"},
      {R"({"id":"aa","files":null,)" + tail + "}", "invalid type: null, expected a map at line 1 column 20"},
      {R"({"id":"aa","files":{},"html_url":"u","public":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 47"},
      {R"({"id":"aa","files":{"a":{"size":1.5}},)" + tail + "}",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 33"},
      {R"({"id":"aa","files":{"a":[]},)" + tail + "}",
       "invalid length 0, expected struct GitHubGistFile with 4 elements at line 1 column 26"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read<GitHubGist>(c.in), c.out) << c.in;

  // A page of gists: one bad element spoils the list. Gitee's records carry
  // their own names.
  EXPECT_EQ(text_read<std::vector<GiteeGist>>(R"([{"id":"a","files":{},)" + tail + R"(},{"id":"b"}])"),
            "missing field `files` at line 1 column 88");
  // The failure text carries the record's name, so this row would differ for the GitHub type,
  // while the missing-field text above would not.
  EXPECT_EQ(text_read<std::vector<GiteeGist>>("[1]"),
            "invalid type: integer `1`, expected struct GiteeGist at line 1 column 2");
}

TEST(GistRecordsTest, UserReplyAndResult) {
  const std::vector<Case> cases = {
      {R"({"login":"me","id":5,"site_admin":false})", R"(ok: {"login":"me","email":null,"avatar_url":null})"},
      {R"({"avatar_url":"https://a/1","email":"me@example.com","login":"me"})",
       R"(ok: {"login":"me","email":"me@example.com","avatar_url":"https://a/1"})"},
      {R"({"email":"me@example.com"})", "missing field `login` at line 1 column 26"},
  };
  // One table can serve both hosts because none of its failure texts contains a record name.
  // Members come out in declared order, whatever their order in the reply.
  for (const auto& c : cases) {
    EXPECT_EQ(text_read<GitHubUser>(c.in), c.out) << c.in;
    EXPECT_EQ(text_read<GiteeUser>(c.in), c.out) << c.in;
  }
}

TEST(GistRecordsTest, RequestBodies) {
  // A file without content is written with an explicit null, not left out.
  EXPECT_EQ(write_json(CreateGistRequest{"Mail|-|{}", false, {{"a.txt", {"hi"}}, {"b.txt", {std::nullopt}}}}),
            R"({"description":"Mail|-|{}","public":false,"files":{"a.txt":{"content":"hi"},)"
            R"("b.txt":{"content":null}}})");
  // A null file differs from one left out: GitHub's gist API deletes a file sent as null and
  // leaves unmentioned files alone. The map also sorts, so gone.txt is written before keep.txt
  // although it was added second.
  EXPECT_EQ(write_json(UpdateGistRequest{"d", {{"keep.txt", GistFileUpdate{"new\n"}}, {"gone.txt", std::nullopt}}}),
            R"({"description":"d","files":{"gone.txt":null,"keep.txt":{"content":"new\n"}}})");
  EXPECT_EQ(write_json(GiteeCreateGistRequest{"tok", "d", true, {{"a", {"x"}}}}),
            R"({"access_token":"tok","description":"d","public":true,"files":{"a":{"content":"x"}}})");
  // The update body has no public member, unlike the creation body above.
  EXPECT_EQ(write_json(GiteeUpdateGistRequest{"tok", "d", {{"a", std::nullopt}}}),
            R"({"access_token":"tok","description":"d","files":{"a":null}})");
  EXPECT_EQ(write_json(GiteeTokenBody{"tok"}), R"({"access_token":"tok"})");
}

}  // namespace
}  // namespace mq::records

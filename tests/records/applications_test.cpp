// The installed-applications cache file.
#include "records/applications.hpp"

#include <gtest/gtest.h>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::Case;
using reading::text_read;

TEST(ApplicationRecordsTest, CacheFile) {
  const std::string apps =
      R"([{"name":"Word","path":"C:\\Program Files\\Word\\word.exe",)"
      R"("icon":{"image_data":"data:image/png;base64,iVBO"}},)"
      R"({"name":"Paint","path":"C:\\Windows\\mspaint.exe","icon":null}])";
  const std::vector<Case> cases = {
      {R"({"apps":)" + apps + R"(,"cached_at":1714550400})", R"(ok: {"apps":)" + apps + R"(,"cached_at":1714550400})"},
      // an icon without image data, and an entry without icon
      {R"({"cached_at":0,"apps":[{"name":"a","path":"p","icon":{}},{"path":"q","name":"b"}]})",
       R"(ok: {"apps":[{"name":"a","path":"p","icon":{"image_data":null}},{"name":"b","path":"q","icon":null}],)"
       R"("cached_at":0})"},
      {R"({"apps":[]})", "missing field `cached_at` at line 1 column 11"},
      {R"({"apps":[{"name":"a"}],"cached_at":0})", "missing field `path` at line 1 column 21"},
      {R"({"apps":[],"cached_at":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"apps":{},"cached_at":0})", "invalid type: map, expected a sequence at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read<DiskCache>(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq::records

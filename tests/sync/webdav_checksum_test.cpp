// The backup checksum and its content, and the restore points a restore
// leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "db/backup.hpp"
#include "records/kit.hpp"
#include "sync/restore_points.hpp"
#include "sync/webdav_backup.hpp"
#include "sync/webdav_machine.hpp"

namespace mq::sync {
namespace {

// The value is printed as hex without padding. "abc" gives 16 digits, while "xy" gives 15 because
// its top digit is zero and is dropped. The empty text has a checksum too and is no special case.
// Padding the output would change such values and no longer match checksums already stored.
TEST(ChecksumTest, IsHexWithoutLeadingZeros) {
  EXPECT_EQ(compute_checksum("abc"), "ef09e0f4895a251d");
  EXPECT_EQ(compute_checksum("xy"), "c219247aee81678");
  EXPECT_EQ(compute_checksum(""), "30406ea523c53def");
}

// A restore has only the document's text, while an export has the content at hand. Both must reach
// the same bytes, or the same library would get two checksums.
TEST(ChecksumTest, EveryExportsContentIsRebuiltFromItsParsedText) {
  testing::Machine m("m", "http://127.0.0.1:9");
  const auto check = [&](const std::string& what) {
    const db::BackupExport exported = m.db().export_backup_with_content().value();
    const auto parsed = records::read_json<records::Value>(exported.document).value();
    // This comparison is byte for byte, so the order of members and the spelling of escapes must
    // survive parsing and writing again.
    EXPECT_EQ(db::backup_content(parsed), exported.content) << what;
    EXPECT_EQ(checksum_of_document(exported.document).value(), compute_checksum(exported.content)) << what;
    // The content is the document without the three members.
    auto trimmed = parsed;
    // Erasing these three from the parsed document leaves what the content should hold. A member
    // added to the export later counts towards the checksum unless it is excluded here and in the
    // content alike.
    for (const char* member : {"account_type", "config", "timestamp"}) trimmed.erase(member);
    EXPECT_EQ(records::read_json<records::Value>(exported.content).value(), trimmed) << what;
  };
  // Empty of snippets only: the machine's constructor has already stored a root group.
  check("an empty library");
  m.put_snippet("plain", "Hello");
  // Quotes, backslashes and control characters have to be escaped in JSON, whereas the slash and
  // \x7f need not be, so writer and rebuild must make the same choice for each.
  m.put_snippet("escapes", "quote \" backslash \\ tab \t newline \n nul-ish \x01 slash / del \x7f");
  m.put_snippet("unicode", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80 <b>&amp;</b>");
  m.put_snippet("long", std::string(100000, 'x'));
  check("a library of four snippets");

  // Settings, account and time are not part of it.
  const std::string before = m.library();
  // Were settings part of the content, two machines with equal libraries would disagree on the
  // checksum merely because their ids or languages differ.
  records::Config config = m.config();
  config.language = "fr";
  config.machine_id = "another";
  m.save(config);
  EXPECT_EQ(m.library(), before);
}

TEST(ChecksumTest, ADocumentThatDoesNotParseFailsAsTheImportWould) {
  // Cut off inside an array, so the parser runs out of input before it has a value.
  auto checksum = checksum_of_document("{\"files\": [");
  ASSERT_FALSE(checksum);
  EXPECT_TRUE(checksum.error().to_string().starts_with("Database error: Serialization error: "))
      << checksum.error().to_string();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Directory iteration has no fixed order, so the names are sorted by bytes before the tests index
// into them.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RestorePointsTest, AreNamedByTheirUtcSecondPrivateAndTenAreKept) {
  vellum::testing::TempDir dir;
  // Neither level is created here; the first save has to make both.
  const auto folder = dir.path() / "data" / "backups";
  using namespace std::chrono;
  const sys_seconds t0 = sys_days(year(2026) / 12 / 17) + hours(21) + minutes(5) + seconds(9);

  auto first = save_restore_point(folder, "first", t0);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->filename(), "before-restore-20261217T210509Z.json");
  EXPECT_EQ(read_file(*first), "first");
  struct stat info {};
  ASSERT_EQ(stat(first->c_str(), &info), 0);
  // The mask removes the file type bits from the mode and leaves the permissions, which admit the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The same second again never replaces the earlier point.
  auto second = save_restore_point(folder, "second", t0 + milliseconds(500));
  // Half a second later still falls in second 21:05:09, so the name is taken and the suffix -2 is
  // added.
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "before-restore-20261217T210509Z-2.json");
  EXPECT_EQ(read_file(*first), "first");

  // Nine more: the oldest goes, other files stay.
  std::ofstream(folder / "notes.txt") << "mine";
  // The suffix has too many digits for a 64-bit integer. The file must be neither counted among
  // the ten nor deleted.
  std::ofstream(folder / "before-restore-20261217T210509Z-99999999999999999999999.json") << "not ours";
  // Two points exist already, so these nine, from 21:06:09 to 21:14:09, make eleven and push one
  // out.
  for (int i = 1; i <= 9; ++i) ASSERT_TRUE(save_restore_point(folder, std::to_string(i), t0 + minutes(i)));
  const auto names = names_in(folder);
  // Ten restore points and the two foreign files.
  ASSERT_EQ(names.size(), 12u);
  // The point without a suffix is the one that went, though by bytes "-2.json" sorts before
  // ".json". Age therefore can't be taken from plain name order.
  EXPECT_EQ(names[0], "before-restore-20261217T210509Z-2.json");
  EXPECT_EQ(names[1], "before-restore-20261217T210509Z-99999999999999999999999.json");  // no number of ours
  EXPECT_EQ(names[2], "before-restore-20261217T210609Z.json");
  EXPECT_EQ(names[10], "before-restore-20261217T211409Z.json");
  EXPECT_EQ(names[11], "notes.txt");
}

TEST(RestorePointsTest, AFolderThatCannotBeMadeIsAnIoError) {
  vellum::testing::TempDir dir;
  // A regular file occupies the folder's path, so no directory can be made there.
  std::ofstream(dir.path() / "backups") << "a file";
  auto saved = save_restore_point(dir.path() / "backups", "doc", std::chrono::system_clock::now());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().to_string().starts_with("IO error: ")) << saved.error().to_string();
}

TEST(LocalDirTest, IsTheDataFolderOrAnError) {
  paths::KnownFolders folders;
  folders.data = "/home/u/.local/share";
  EXPECT_EQ(get_local_dir(folders).value(), "/home/u/.local/share/com.mirabelquill");
  EXPECT_EQ(restore_points_dir(folders), std::filesystem::path("/home/u/.local/share/com.mirabelquill/backups"));
  // Default folders carry no data path, and this must give an error, not a path relative to the
  // working directory.
  auto none = get_local_dir(paths::KnownFolders{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "Sync error: Cannot find data directory");
}

}  // namespace
}  // namespace mq::sync

// The build tool behind the embedded front end, run on small folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/embedded_assets.hpp"

namespace mq::context {
namespace {

namespace fs = std::filesystem;

class EmbedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mq-embed-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dist/assets/deep");
    write("dist/index.html", "<!doctype html>");
    write("dist/assets/a b.js", std::string(5000, 'x'));
    write("dist/assets/deep/c.css", "body{}");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int embed() {
    const std::string command = std::string(MQ_EMBED_ASSETS) + " --dist '" + (root_ / "dist").string() + "' --out '" +
                                (root_ / "out").string() + "' --name front 2>/dev/null";
    return std::system(command.c_str());
  }
  // path -> decompressed content, from the manifest and the blob.
  std::map<std::string, std::string> contents() {
    std::map<std::string, std::string> out;
    const std::string blob = read("out/front.bin");
    std::istringstream manifest(read("out/front.manifest"));
    std::string line;
    while (std::getline(manifest, line)) {
      std::istringstream fields(line);
      std::uint64_t size = 0, offset = 0, stored = 0;
      std::int64_t mtime = 0;
      fields >> size >> mtime >> offset >> stored;
      std::string path;
      fields.get();
      std::getline(fields, path);
      const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data()) + offset;
      out[path] = brotli_decompress({bytes, static_cast<std::size_t>(stored)}, size).value_or("<damaged>");
    }
    return out;
  }

  fs::path root_;
};

TEST_F(EmbedAssets, EveryFileOnceSortedAndIntact) {
  ASSERT_EQ(embed(), 0);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"/assets/a b.js", std::string(5000, 'x')},
                                                            {"/assets/deep/c.css", "body{}"},
                                                            {"/index.html", "<!doctype html>"}}));
  const std::string table = read("out/front.cpp");
  EXPECT_LT(table.find("\"/assets/a b.js\""), table.find("\"/assets/deep/c.css\""));
  EXPECT_LT(table.find("\"/assets/deep/c.css\""), table.find("\"/index.html\""));
  EXPECT_NE(read("out/front.S").find(".incbin"), std::string::npos);
}

TEST_F(EmbedAssets, AnUnchangedFolderRewritesNothingAndAChangeIsPickedUp) {
  ASSERT_EQ(embed(), 0);
  const auto before = fs::last_write_time(root_ / "out/front.bin");
  const auto table_before = fs::last_write_time(root_ / "out/front.cpp");
  ASSERT_EQ(embed(), 0);
  EXPECT_EQ(fs::last_write_time(root_ / "out/front.bin"), before);
  EXPECT_EQ(fs::last_write_time(root_ / "out/front.cpp"), table_before);

  write("dist/assets/deep/c.css", "body{color:red}");
  fs::last_write_time(root_ / "dist/assets/deep/c.css", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  ASSERT_EQ(embed(), 0);
  EXPECT_EQ(contents()["/assets/deep/c.css"], "body{color:red}");
  EXPECT_EQ(contents()["/assets/a b.js"], std::string(5000, 'x'));
}

TEST_F(EmbedAssets, RefusesWhatIsNotARegularFileAndAMissingFolder) {
  ASSERT_EQ(::mkfifo((root_ / "dist/pipe").c_str(), 0600), 0);
  EXPECT_NE(embed(), 0);
  fs::remove(root_ / "dist/pipe");
  fs::remove_all(root_ / "dist");
  EXPECT_NE(embed(), 0);
}

}  // namespace
}  // namespace mq::context

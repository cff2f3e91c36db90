#include "shell/protocols.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "base/log.hpp"

namespace mq::shell {
namespace {

namespace fs = std::filesystem;

std::string compress(const std::string& content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                        reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A small front end, one of whose modules is stored damaged.
class Site {
 public:
  explicit Site(bool with_host_page = true) {
    std::map<std::string, std::string> files = {
        {"/assets/index-3f2a.js", "export const x = 1;"},
        {"/assets/app.css", "body{}"},
        {"/assets/my file.txt", "spaced"},
        {"/assets/été.txt", "accented"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/about.html", "<p>about</p>"},
        {"/assets/broken.js", "export const lost = 'a module whose stored stream is cut short';"},
    };
    if (with_host_page) files["/index.html"] = "<!doctype html><title>host</title>";
    for (const auto& [path, content] : files) {
      std::string stored = compress(content);
      if (path == "/assets/broken.js") stored.pop_back();  // the stream ends early
      entries_.push_back({"", blob_.size(), stored.size(), content.size()});
      paths_.push_back(path);
      blob_ += stored;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].path = paths_[i];
  }
  context::EmbeddedAssets assets() const {
    return context::EmbeddedAssets(entries_, reinterpret_cast<const unsigned char*>(blob_.data()));
  }

 private:
  std::vector<std::string> paths_;
  std::vector<context::EmbeddedFile> entries_;
  std::string blob_;
};

TEST(PageProtocol, RequestsFallBackToTheHostPage) {
  const Site site;
  const auto assets = site.assets();
  struct Row {
    const char* request;
    const char* served;
    bool policy;
  };
  const Row rows[] = {
      {"/", "/index.html", true},
      {"", "/index.html", true},
      {"/index.html", "/index.html", true},
      {"/settings", "/index.html", true},     // a route: three misses, then the host page
      {"/favicon.svg", "/index.html", true},  // named by the host page, not in the table
      {"/INDEX.HTML", "/index.html", true},   // case matters
      {"/assets/index-3f2a.js", "/assets/index-3f2a.js", false},
      {"/assets/index-3f2a.js/", "/assets/index-3f2a.js", false},  // one trailing "/" is dropped
      {"/assets/my%20file.txt", "/assets/my file.txt", false},
      {"/assets/%C3%A9t%C3%A9.txt", "/assets/été.txt", false},
      {"/assets/%zz.txt", "/index.html", true},  // an escape that is none stays as it is
      {"/about", "/about.html", true},
      {"/docs", "/docs/index.html", true},
      {"/docs/", "/docs/index.html", true},
      {"//assets//app.css", "/assets/app.css", false},
      {"/assets/./app.css", "/assets/app.css", false},
      {"/assets/broken.js", "/index.html", true},  // a damaged stream counts as missing
  };
  for (const auto& row : rows) {
    auto page = serve_page(assets, row.request);
    ASSERT_TRUE(page.has_value()) << row.request;
    EXPECT_EQ(page->path, row.served) << row.request;
    EXPECT_EQ(page->carries_policy, row.policy) << row.request;
  }
  EXPECT_EQ(serve_page(assets, "/assets/index-3f2a.js")->body, "export const x = 1;");
  EXPECT_EQ(serve_page(assets, "/assets/index-3f2a.js")->content_type, "text/javascript");
  EXPECT_EQ(serve_page(assets, "/settings")->content_type, "text/html");
}

TEST(PageProtocol, LogsEachMissAndFailsWithoutAHostPage) {
  base::log::ScopedCapture capture;
  const Site site;
  ASSERT_TRUE(serve_page(site.assets(), "/settings").has_value());
  EXPECT_TRUE(
      capture.sink().contains(base::log::Level::Debug, "[Protocol] /settings not found, trying /settings.html"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Debug,
                                      "[Protocol] /settings.html not found, trying /settings/index.html"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Debug,
                                      "[Protocol] /settings/index.html not found, trying /index.html"));

  const Site headless(false);
  EXPECT_EQ(serve_page(headless.assets(), "/settings").error(), "asset not found: /settings");
  EXPECT_EQ(serve_page(headless.assets(), "/about")->path, "/about.html");
}

TEST(ContentTypes, ByExtension) {
  const std::pair<const char*, const char*> rows[] = {
      {"/index.html", "text/html"},
      {"/a/b.JS", "text/javascript"},
      {"/w.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/f.woff2", "font/woff2"},
      {"/i.svg", "image/svg+xml"},
      {"/l.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/x.wasm", "application/wasm"},
  };
  for (const auto& [name, type] : rows) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(AssetProtocol, AddressesRoundTripAndStayInScope) {
  const fs::path file = "/tmp/a dir/été #1?.png";
  const std::string url = asset_url(file);
  EXPECT_EQ(url, "asset://localhost/%2Ftmp%2Fa%20dir%2F%C3%A9t%C3%A9%20%231%3F.png");
  EXPECT_EQ(*asset_file_path(url.substr(std::string("asset://localhost").size())), file);
  EXPECT_EQ(*asset_file_path("/tmp/x/../y.png"), fs::path("/tmp/y.png"));
  EXPECT_FALSE(asset_file_path("relative/x.png").has_value());

  const fs::path root = fs::temp_directory_path() / ("mq-asset-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const context::FolderVariables folders = {{"$APPDATA", root}};
  const std::vector<std::string> narrow = {"$APPSUPPORT/**", "$APPDATA/**"};
  EXPECT_TRUE(asset_in_scope(root / "capture.png", narrow, folders));
  EXPECT_FALSE(asset_in_scope("/etc/passwd", narrow, folders));
  const std::vector<std::string> everything = {"$APPDATA/**", "**"};
  EXPECT_TRUE(asset_in_scope("/etc/passwd", everything, folders));
  fs::remove_all(root);
}

}  // namespace
}  // namespace mq::shell

/*
 * Runs the model downloader against a loopback server that plays the hub, and checks what it
 * requests, writes, logs and reports. Each test sets up replies by path, runs a download into a
 * fresh temporary folder, then compares the server's log and the folder's files with what is
 * expected. A detector and a recognizer are required, while the classifier may be absent. Most of
 * the cases turn on one rule: a file under its final name counts as a whole model, so a failed
 * download must not leave one there.
 */
#include "ocr/model_download.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "base/log.hpp"
#include "ocr/paddle/test_models.hpp"
#include "support/loopback_server.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::ocr::models {
namespace {

namespace fs = std::filesystem;
using records::PaddleModelVersion;
using testing::HttpResponse;
using testing::LoopbackServer;

// These three paths serve both as the keys for the replies and as the expected requests. They are
// written out in full, so a change in how the downloader builds an address makes the tests fail.
constexpr const char* kDet = "/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/det/ch_PP-OCRv5_server_det.onnx";
constexpr const char* kCls = "/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/cls/ch_ppocr_mobile_v2.0_cls_infer.onnx";
constexpr const char* kRec = "/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/rec/ch_PP-OCRv5_rec_server_infer.onnx";

// Reads in binary, so the bytes compare exactly. A missing file gives an empty string, which then
// fails the comparison with the expected content.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files under `folder`, relative, in sorted order.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  // Throws if the folder does not exist, so a check for an empty tree also needs the download to
  // have created the folder.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Directories are left out: empty subfolders may remain after a refusal and the tree still
    // counts as empty.
    if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), folder).string());
  }
  // The iterator promises no order, so sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test its own folder, server and settings. The settings point at the server, and a
// test changes them or the replies before it calls the downloader.
class ModelDownloadTest : public ::testing::Test {
 protected:
  ModelDownloadTest() {
    settings_.hub = server_.url("");
    settings_.timeout = std::chrono::seconds(10);
    // The server speaks plain HTTP, which the downloader refuses unless this is set.
    settings_.loopback_http = true;
  }

  // Each file has its own size and fill letter, so content that ends up under the wrong name
  // shows. All are above the 1000-byte minimum. A later serve for the same path replaces the
  // reply, which is how tests break a single file.
  void serve_all() {
    server_.serve(kDet, {.body = paddle::testing::tiny_model(1500, 'd')});
    server_.serve(kCls, {.body = paddle::testing::tiny_model(1200, 'c')});
    server_.serve(kRec, {.body = paddle::testing::tiny_model(2000, 'r')});
  }
  ModelFile det() const { return model_files(PaddleModelVersion::Server)[0]; }
  // The index follows the order of model_files: 0 is det, 1 is cls and 2 is rec.
  fs::path path_of(int index) const { return model_path(model_files(PaddleModelVersion::Server)[index], models()); }
  // Only a path: the fixture does not create this folder.
  fs::path models() const { return dir_.path() / "models"; }
  std::vector<std::string> requested() const {
    std::vector<std::string> out;
    for (const auto& r : server_.log()) out.push_back(r.path);
    return out;
  }
  // Keeps the messages of one level that come from the downloader's own target, so lines logged by
  // other code cannot upset the comparisons.
  static std::vector<std::string> lines(base::log::ScopedCapture& log, base::log::Level level) {
    std::vector<std::string> out;
    for (const auto& line : log.sink().lines()) {
      if (line.level == level && line.target == "mirabelquill_lib::ocr::model_download") out.push_back(line.message);
    }
    return out;
  }

  vellum::testing::TempDir dir_;
  LoopbackServer server_;
  DownloadSettings settings_;
};

TEST_F(ModelDownloadTest, DownloadsEachFileFromItsPathWithTheHubsUserAgent) {
  serve_all();
  // The capture has to exist before the download starts, since the first message is checked as
  // well.
  base::log::ScopedCapture log(base::log::Level::Info);
  auto paths = download_models(models(), PaddleModelVersion::Server, settings_);
  ASSERT_TRUE(paths) << paths.error().chain();
  EXPECT_EQ(*paths, (std::vector<fs::path>{path_of(0), path_of(1), path_of(2)}));
  // The log shows one request per file, in the order of the list.
  EXPECT_EQ(requested(), (std::vector<std::string>{kDet, kCls, kRec}));
  for (const auto& request : server_.log()) EXPECT_EQ(request.header("User-Agent"), std::string(kUserAgent));
  EXPECT_EQ(read(path_of(0)), paddle::testing::tiny_model(1500, 'd'));
  EXPECT_EQ(read(path_of(2)), paddle::testing::tiny_model(2000, 'r'));
  EXPECT_EQ(tree(models()).size(), 3u);  // nothing but the models
  const auto info = lines(log, base::log::Level::Info);
  EXPECT_EQ(info.front(), "[ModelDownload] Downloading models for version: Server");
  EXPECT_NE(std::find(info.begin(), info.end(), "Downloading from: " + settings_.hub + kDet), info.end());
  EXPECT_NE(std::find(info.begin(), info.end(), "✅ Downloaded: ch_PP-OCRv5_rec_server_infer.onnx"), info.end());
  EXPECT_EQ(info.back(), "✅ All required models downloaded and verified successfully!");
}

TEST_F(ModelDownloadTest, PresentFilesAreNotFetchedAgain) {
  serve_all();
  {
    // det and rec present, cls absent: nothing at all is fetched.
    for (int i : {0, 2}) {
      fs::create_directories(path_of(i).parent_path());
      // Five bytes that are no model, yet they count: for a file already on disk only its presence
      // is checked, not its size or content.
      std::ofstream(path_of(i)) << "model";
    }
    base::log::ScopedCapture log(base::log::Level::Info);
    auto paths = download_models(models(), PaddleModelVersion::Server, settings_);
    ASSERT_TRUE(paths);
    // The result lists what is really there, so the absent classifier is left out.
    EXPECT_EQ(*paths, (std::vector<fs::path>{path_of(0), path_of(2)}));
    EXPECT_EQ(server_.requests(), 0);
    const auto info = lines(log, base::log::Level::Info);
    EXPECT_NE(std::find(info.begin(), info.end(), "All required models already exist, skipping download"), info.end());
  }
  {
    // det present, rec absent: det is reported as downloaded without a request.
    fs::remove(path_of(2));
    base::log::ScopedCapture log(base::log::Level::Info);
    // Once a required file is missing, the downloader goes through the whole list, so the
    // classifier is fetched along with rec.
    ASSERT_TRUE(download_models(models(), PaddleModelVersion::Server, settings_));
    EXPECT_EQ(requested(), (std::vector<std::string>{kCls, kRec}));
    const auto info = lines(log, base::log::Level::Info);
    EXPECT_NE(std::find(info.begin(), info.end(), "Model already exists: " + path_of(0).string()), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "✅ Downloaded: ch_PP-OCRv5_server_det.onnx"), info.end());
    // The five bytes are still there: the present file was not overwritten.
    EXPECT_EQ(read(path_of(0)), "model");
  }
}

// Each refusal names its step, and leaves no file behind.
TEST_F(ModelDownloadTest, EveryRefusalNamesItsStepAndLeavesNothing) {
  const std::string page = "<html>" + std::string(300, 'x') + "</html>";
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8. The error quotes 200 characters, which is
  // 600 of the 750 bytes, so the cut must count characters and not bytes.
  for (int i = 0; i < 250; ++i) chinese += "页";
  // Holds back the reply of the "no reply in time" case until release is called.
  auto gate = std::make_shared<testing::Gate>();
  const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html; charset=utf-8"}};
  const struct {
    const char* name;
    HttpResponse reply;
    std::string error;
  } cases[] = {
      {"not found", {.status = 404, .body = "gone"}, "Download failed with status: 404 Not Found"},
      {"our reason phrase", {.status = 403, .body = "no"}, "Download failed with status: 403 Forbidden"},
      {"999 bytes", {.body = std::string(999, 'b')}, "Downloaded file too small (999 bytes), may be corrupted"},
      {"empty", {.body = ""}, "Downloaded file too small (0 bytes), may be corrupted"},
      {"a page, 200 characters of it", {.body = chinese, .headers = html},
       "URL returned JSON instead of binary file. Response: " + chinese.substr(0, 200 * 3)},
      {"JSON", {.body = "{\"error\":\"no\"}", .headers = {{"Content-Type", "application/json"}}},
       "URL returned JSON instead of binary file. Response: {\"error\":\"no\"}"},
      {"a page cut short", {.body = page, .cut_after = 20, .headers = html},
       "URL returned JSON instead of binary file. Response: Failed to read response"},
      {"a body cut short", {.body = std::string(5000, 'b'), .cut_after = 2000}, "Failed to read response body"},
      {"no reply in time", {.body = "late", .hold = gate}, "Failed to send download request"},
      {"a redirect to plain HTTP elsewhere", {.status = 302, .location = "http://example.invalid/x"},
       "Failed to send download request"},
  };
  // Short, because the held reply makes the test wait for the whole timeout.
  settings_.timeout = std::chrono::milliseconds(500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same path, each replacing the reply of the one before.
    server_.serve(kDet, c.reply);
    auto got = download_model(models(), det(), settings_);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    // The streamed front() is evaluated only when the check fails, so it does not touch an empty
    // list.
    EXPECT_TRUE(tree(models()).empty()) << tree(models()).front();
  }
  // The held reply may still be waiting at the gate, and nothing else in the test lets it go.
  gate->release();

  // A document type in other characters passes; so does a model of 1000 bytes.
  const std::string model = paddle::testing::tiny_model(1000, 'b');
  // The escape stops at \x7f because "h" is not a hex digit. The type is therefore not
  // "text/html", and the body is judged as a file.
  server_.serve(kDet, {.body = model, .headers = {{"Content-Type", "text/\x7fhtml"}}});
  const auto taken = download_model(models(), det(), settings_);
  ASSERT_TRUE(taken) << taken.error().chain();
  EXPECT_EQ(fs::file_size(path_of(0)), model.size());
}

// A whole body that is no model (an error page sent as a binary file) is
// refused before it could count as the model; the retry takes the real one.
TEST_F(ModelDownloadTest, ABodyTheRuntimeCannotLoadIsNotWritten) {
  // The fixed seed gives the same noise on every run.
  std::mt19937 random(11);
  std::string noise(2000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // 2000 bytes with no page type pass the size and type checks, so only the attempt to load the
  // model can refuse them.
  server_.serve(kDet, {.body = noise});
  const auto refused = download_model(models(), det(), settings_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Downloaded file is not a valid model: Ort error: "))
      << refused.error().message();
  EXPECT_NE(refused.error().message().find("protobuf parsing failed"), std::string::npos);
  EXPECT_TRUE(tree(models()).empty());

  // A body cut short leaves nothing either; then the whole model goes in.
  const std::string model = paddle::testing::tiny_model(3000, 'd');
  // The 1500 bytes that arrive are more than the minimum size, so the refusal comes from the
  // broken read and not from the size check.
  server_.serve(kDet, {.body = model, .cut_after = 1500});
  EXPECT_EQ(download_model(models(), det(), settings_).error().message(), "Failed to read response body");
  EXPECT_TRUE(tree(models()).empty());
  server_.serve(kDet, {.body = model});
  ASSERT_TRUE(download_model(models(), det(), settings_));
  EXPECT_EQ(read(path_of(0)), model);
}

TEST_F(ModelDownloadTest, TheHubMustBeReachedOverHttpsOrLoopback) {
  server_.serve("/moved", {.body = paddle::testing::tiny_model(1000, 'm')});
  server_.serve(kDet, {.status = 302, .location = server_.url("/moved")});
  ASSERT_TRUE(download_model(models(), det(), settings_));  // a redirect is followed
  EXPECT_EQ(read(path_of(0)), paddle::testing::tiny_model(1000, 'm'));
  // A file already in place could be accepted without a request, which would hide the refusals
  // below.
  fs::remove(path_of(0));

  // Empties the log of the redirect's requests, so the check below speaks for the next call alone.
  server_.clear_log();
  settings_.loopback_http = false;
  EXPECT_EQ(download_model(models(), det(), settings_).error().message(), "Failed to send download request");
  // The plain address is refused before anything is sent, so the server sees no request.
  EXPECT_TRUE(server_.log().empty());

  settings_.loopback_http = true;
  // The server lives only inside the lambda. Its address outlasts it, and by the time the
  // downloader tries it nobody is listening.
  settings_.hub = [] {
    LoopbackServer gone;
    return gone.url("");
  }();
  EXPECT_EQ(download_model(models(), det(), settings_).error().message(), "Failed to send download request");

  // The hub is still the dead address. Getting the name errors instead of "Failed to send download
  // request" shows that names are checked before any request goes out.
  EXPECT_EQ(download_model(models(), {"RapidAI/RapidOCR", "../det.onnx", ModelKind::Det}, settings_).error().message(),
            "Invalid filename: contains path traversal characters");
  EXPECT_EQ(download_model(models(), {"Rapid AI", "det.onnx", ModelKind::Det}, settings_).error().message(),
            "Invalid model name: contains invalid characters");
}

// A write that fails half-way (a full disk) leaves no model file to be taken
// for a whole one: the next download fetches it again.
TEST_F(ModelDownloadTest, AFailedWriteLeavesNoModelAndTheNextRunFetchesItAgain) {
  serve_all();
  // Counts the bytes over all the pieces, because the hook is called once for each piece.
  std::size_t written = 0;
  // A copy, so that settings_ keeps the normal writing for the second run.
  DownloadSettings failing = settings_;
  failing.write_piece = [&](int fd, std::string_view piece) {
    // Acts as a disk with room for 700 bytes. With pieces of 500 bytes the first would go in and
    // the second, reaching 1000, would fail. The 1500 bytes of det cannot fit whatever the piece
    // size.
    if (written + piece.size() > 700) {
      errno = ENOSPC;
      return false;
    }
    written += piece.size();
    return ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
  };
  auto failed = download_models(models(), PaddleModelVersion::Server, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "Failed to download required model ch_PP-OCRv5_server_det.onnx: Failed to write model file");
  // The reason is already part of the message, so no separate cause is attached.
  EXPECT_EQ(failed.error().causes(), std::vector<std::string>{});
  EXPECT_TRUE(tree(models()).empty());
  EXPECT_FALSE(report_models(models(), PaddleModelVersion::Server));

  // A crash would have left its temporary file: the next download removes it.
  std::ofstream(path_of(0).parent_path() / ".mq-partial-Ab12Cd") << "half";
  // The failed run had already asked for det, and that request must not count in the list below.
  server_.clear_log();
  ASSERT_TRUE(download_models(models(), PaddleModelVersion::Server, settings_));
  EXPECT_EQ(requested(), (std::vector<std::string>{kDet, kCls, kRec}));
  // A leftover partial file would make this four.
  EXPECT_EQ(tree(models()).size(), 3u);
}

TEST_F(ModelDownloadTest, OnlyTheClassifierMayFail) {
  serve_all();
  // Replaces only the classifier's reply; det and rec stay as serve_all set them.
  server_.serve(kCls, {.status = 404});
  {
    base::log::ScopedCapture log(base::log::Level::Info);
    auto paths = download_models(models(), PaddleModelVersion::Server, settings_);
    ASSERT_TRUE(paths) << paths.error().chain();
    EXPECT_EQ(*paths, (std::vector<fs::path>{path_of(0), path_of(2)}));
    // The failure becomes a single warning that carries the full reason, and the download goes on
    // to rec.
    EXPECT_EQ(lines(log, base::log::Level::Warn),
              std::vector<std::string>{"⚠️ Failed to download optional model ch_ppocr_mobile_v2.0_cls_infer.onnx: "
                                       "Download failed with status: 404 Not Found. Continuing..."});
  }
  // With det and rec in place the next call would skip every download and never meet the failing
  // reply.
  fs::remove_all(models());
  // The classifier still answers 404 here, which only warns; the error that ends the run is the
  // recognizer's.
  server_.serve(kRec, {.status = 500});
  EXPECT_EQ(download_models(models(), PaddleModelVersion::Server, settings_).error().message(),
            "Failed to download required model ch_PP-OCRv5_rec_server_infer.onnx: Download failed with status: 500 "
            "Internal Server Error");

  // A file that goes while the others download fails the final check.
  fs::remove_all(models());
  // Puts back good replies for the classifier and the recognizer, which the steps above had
  // broken.
  serve_all();
  // The recognizer is fetched last, so det is already on disk when this hook deletes it. Every
  // download succeeds, and only the check at the end can notice the loss.
  server_.serve(kRec, {.body = paddle::testing::tiny_model(2000, 'r'), .before = [&] { fs::remove(path_of(0)); }});
  EXPECT_EQ(download_models(models(), PaddleModelVersion::Server, settings_).error().message(),
            "Required models are still missing after download");
}

}  // namespace
}  // namespace mq::ocr::models

/*
 * Checks how model files are located on disk and how their presence is reported, using small dummy
 * files in a temporary directory instead of real models. The fixture supplies the directory and
 * looks up model entries by kind, and the tests place files with touch before querying. Presence
 * depends on file name alone, so a few bytes of filler are enough. The report test runs in stages
 * that share one directory, so its blocks must stay in order.
 */
#include "ocr/models.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/log.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::ocr::models {
namespace {

namespace fs = std::filesystem;
using records::PaddleModelVersion;

// Creates parent folders first, because an output stream does not create them. An existing file is
// truncated, so its length becomes exactly size bytes, which the report test relies on.
void touch(const fs::path& path, std::size_t size = 3) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << std::string(size, 'm');
}

class ModelsTest : public ::testing::Test {
 protected:
  fs::path models() const { return dir_.path() / "models"; }
  // Uses the kind's numeric value as an index, so the enum order must match the order of
  // model_files: Det, Cls, Rec.
  ModelFile file(ModelKind kind, PaddleModelVersion version = PaddleModelVersion::Server) const {
    return model_files(version)[static_cast<std::size_t>(kind)];
  }

  vellum::testing::TempDir dir_;
};

TEST_F(ModelsTest, TheFolderIsMadeUnderTheApplicationData) {
  auto dir = get_models_dir({.data = dir_.path(), .state = std::nullopt});
  ASSERT_TRUE(dir) << dir.error().chain();
  EXPECT_EQ(*dir, dir_.path() / "com.mirabelquill" / "models" / "RapidOCR");
  EXPECT_TRUE(fs::is_directory(*dir));

  EXPECT_EQ(get_models_dir({}).error().message(), "Failed to get app data directory");

  // A regular file used as the data directory makes creating folders beneath it fail, even for a
  // user with full permissions.
  touch(dir_.path() / "file");
  auto blocked = get_models_dir({.data = dir_.path() / "file", .state = std::nullopt});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "Failed to create models directory");
  EXPECT_EQ(blocked.error().causes(), std::vector<std::string>{"Not a directory (os error 20)"});
}

TEST_F(ModelsTest, EachVersionListsDetClsRec) {
  const auto names = [](PaddleModelVersion v) {
    std::vector<std::string> out;
    for (const ModelFile& f : model_files(v)) out.push_back(std::string(kind_name(f.kind)) + ":" + f.file_name);
    return out;
  };
  EXPECT_EQ(names(PaddleModelVersion::Mobile),
            (std::vector<std::string>{"det:ch_PP-OCRv5_mobile_det.onnx", "cls:ch_ppocr_mobile_v2.0_cls_infer.onnx",
                                      "rec:ch_PP-OCRv5_rec_mobile_infer.onnx"}));
  // The cls entry is the same file for Mobile and Server; only det and rec change with the
  // version.
  EXPECT_EQ(names(PaddleModelVersion::Server),
            (std::vector<std::string>{"det:ch_PP-OCRv5_server_det.onnx", "cls:ch_ppocr_mobile_v2.0_cls_infer.onnx",
                                      "rec:ch_PP-OCRv5_rec_server_infer.onnx"}));
  EXPECT_EQ(model_files(PaddleModelVersion::Server)[0].model, "RapidAI/RapidOCR");
  EXPECT_EQ(model_path(file(ModelKind::Rec), "/m"), fs::path("/m/onnx/PP-OCRv5/rec/ch_PP-OCRv5_rec_server_infer.onnx"));
}

TEST_F(ModelsTest, AFileOfTheRightNameAnywhereUnderTheFolderCounts) {
  const ModelFile det = file(ModelKind::Det);
  fs::create_directories(models());
  EXPECT_FALSE(model_exists(det, models()));
  touch(models() / "CH_PP-OCRV5_SERVER_DET.ONNX");  // letter case differs
  EXPECT_FALSE(model_exists(det, models()));
  touch(models() / "a" / "b" / "c" / det.file_name);
  EXPECT_TRUE(model_exists(det, models()));
  // Removes the nested copy so that the next check can succeed only through the file directly
  // under the root.
  fs::remove_all(models() / "a");
  touch(models() / det.file_name);
  EXPECT_TRUE(model_exists(det, models()));
  fs::remove_all(models());
  touch(model_path(det, models()));
  EXPECT_TRUE(model_exists(det, models()));
}

// A link back up the tree would make the search go round for ever; linked
// folders are not entered at all.
TEST_F(ModelsTest, TheSearchNeverFollowsLinkedFolders) {
  fs::create_directories(models() / "sub");
  // Relative link targets resolve from the link's own folder, so both this link and sub/up lead
  // back to models().
  fs::create_directory_symlink(".", models() / "loop");
  fs::create_directory_symlink("..", models() / "sub" / "up");
  // A name that is not there forces a full walk, so this returns only if the loops are not
  // entered.
  EXPECT_FALSE(find_file(models(), "absent.onnx"));
  touch(dir_.path() / "elsewhere" / "linked.onnx");
  fs::create_directory_symlink(dir_.path() / "elsewhere", models() / "link");
  EXPECT_FALSE(find_file(models(), "linked.onnx"));
  touch(models() / "sub" / "deep.onnx");
  EXPECT_TRUE(find_file(models(), "deep.onnx"));
  // A root that does not exist gives an empty result, not an exception.
  EXPECT_FALSE(find_file(dir_.path() / "missing", "deep.onnx"));
}

// Keeps only the messages logged under the model download target, so other captured logging cannot
// upset the exact comparisons.
std::vector<std::string> report_lines(base::log::ScopedCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.sink().lines()) {
    if (line.target == "mirabelquill_lib::ocr::model_download") out.push_back(line.message);
  }
  return out;
}

TEST_F(ModelsTest, TheReportNamesWhatIsThere) {
  const ModelFile det = file(ModelKind::Det), cls = file(ModelKind::Cls), rec = file(ModelKind::Rec);
  const auto at = [&](const ModelFile& f) { return model_path(f, models()).string(); };
  {
    // det found outside its path gets no line; rec at its path does.
    touch(models() / det.file_name);
    touch(model_path(rec, models()), 1234);
    base::log::ScopedCapture log(base::log::Level::Info);
    // Det counts as present although it lies outside its model_path, and a missing cls does not
    // make the result false.
    EXPECT_TRUE(report_models(models(), PaddleModelVersion::Server));
    EXPECT_EQ(report_lines(log),
              (std::vector<std::string>{
                  "All required models exist:",
                  "  - ch_PP-OCRv5_rec_server_infer.onnx: " + at(rec) + " (1234 bytes)",
                  "  - ch_ppocr_mobile_v2.0_cls_infer.onnx: MISSING [optional, angle correction will be disabled]"}));
  }
  {
    // Det and rec remain from the block above, so only the cls line changes. It is logged last,
    // hence back() below.
    touch(model_path(cls, models()), 7);
    base::log::ScopedCapture log(base::log::Level::Info);
    EXPECT_TRUE(report_models(models(), PaddleModelVersion::Server));
    EXPECT_EQ(report_lines(log).back(), "  - ch_ppocr_mobile_v2.0_cls_infer.onnx: " + at(cls) + " (7 bytes) [optional]");
  }
  {
    // Det was placed directly under the root and rec at its model_path, so each is removed from
    // its own place. Cls stays, showing that an optional file cannot make up for required ones.
    fs::remove(models() / det.file_name);
    fs::remove(model_path(rec, models()));
    base::log::ScopedCapture log(base::log::Level::Info);
    EXPECT_FALSE(report_models(models(), PaddleModelVersion::Server));
    // When a required file is missing, a file that is present is listed as "(exists)" without its
    // byte count.
    EXPECT_EQ(report_lines(log),
              (std::vector<std::string>{"Some required models are missing:",
                                        "  - ch_PP-OCRv5_server_det.onnx: MISSING [required]",
                                        "  - ch_PP-OCRv5_rec_server_infer.onnx: MISSING [required]",
                                        "  - ch_ppocr_mobile_v2.0_cls_infer.onnx: " + at(cls) + " (exists) [optional]"}));
  }
}

}  // namespace
}  // namespace mq::ocr::models

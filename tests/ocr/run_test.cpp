#include "ocr/run.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "base/log.hpp"
#include "db/support.hpp"
#include "records/capture_settings.hpp"

namespace mq::ocr {
namespace {

using records::OcrProviderType;
using records::OcrResult;
using records::PaddleModelVersion;

// Engines that record which one ran and with what.
struct FakeEngines {
  std::vector<std::string> ran;
  std::vector<OcrLanguage> tesseract_languages;
  struct PipelineRun {
    bool angle_rollback;
    float rollback_threshold;
    PaddleModelVersion version;
  };
  std::vector<PipelineRun> pipeline_runs;
  int pipelines_made = 0, pipelines_dropped = 0;
  Result<OcrResult> answer = OcrResult{"text", "[]", 1.0};

  class Pipeline : public paddle::PipelineEngine {
   public:
    explicit Pipeline(FakeEngines& owner) : owner_(owner) {}
    ~Pipeline() override { ++owner_.pipelines_dropped; }
    Result<OcrResult> recognize(const imaging::Image&, bool rollback, float threshold,
                                PaddleModelVersion version) override {
      owner_.ran.push_back("paddle");
      owner_.pipeline_runs.push_back({rollback, threshold, version});
      return owner_.answer;
    }

   private:
    FakeEngines& owner_;
  };

  Engines engines() {
    return {.system = [this](const imaging::Image&) { ran.push_back("system"); return answer; },
            .tesseract = [this](const imaging::Image&, const std::vector<OcrLanguage>& languages) {
              ran.push_back("tesseract");
              tesseract_languages = languages;
              return answer;
            },
            .pipeline = [this]() -> std::unique_ptr<paddle::PipelineEngine> {
              ++pipelines_made;
              return std::make_unique<Pipeline>(*this);
            }};
  }
};

class RunOcrTest : public db::testing::DatabaseTest<db::testing::MemoryStore> {
 protected:
  void use(OcrProviderType provider) {
    records::CaptureConfig config;
    config.ocr_provider = provider;
    ASSERT_TRUE(db->set_capture_config(config));
  }
  base::Result<OcrResult, std::string> run(std::optional<std::vector<std::string>> languages = std::nullopt) {
    return run_ocr(*db, image_, languages, fakes_.engines());
  }

  imaging::Image image_ = imaging::Image::blank(4, 4, imaging::PixelFormat::Rgb8);
  FakeEngines fakes_;
};

TEST_F(RunOcrTest, EachProviderRunsItsEngine) {
  const struct {
    std::optional<OcrProviderType> provider;  // none: no capture settings stored
    std::vector<std::string> ran;
  } cases[] = {
      {std::nullopt, {"system"}},
      {OcrProviderType::Auto, {"system"}},
      {OcrProviderType::Windows, {"system"}},
      {OcrProviderType::Tesseract, {"tesseract"}},
      {OcrProviderType::Paddle, {"paddle"}},
  };
  for (const auto& c : cases) {
    fakes_.ran.clear();
    if (c.provider) use(*c.provider);
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (OcrResult{"text", "[]", 1.0}));
    EXPECT_EQ(fakes_.ran, c.ran);
  }

  use(OcrProviderType::MacOs);
  fakes_.ran.clear();
  auto mac = run();
  ASSERT_FALSE(mac);
  EXPECT_EQ(mac.error(), "OCR failed: macOS OCR is not available on this platform");
  EXPECT_TRUE(fakes_.ran.empty());
}

TEST_F(RunOcrTest, OnlyTheTesseractProgramReceivesTheLanguages) {
  use(OcrProviderType::Tesseract);
  ASSERT_TRUE(run(std::vector<std::string>{"fr", "nl"}));
  EXPECT_EQ(fakes_.tesseract_languages, std::vector<OcrLanguage>{OcrLanguage::French});
  ASSERT_TRUE(run());
  EXPECT_EQ(fakes_.tesseract_languages, (std::vector<OcrLanguage>{OcrLanguage::English, OcrLanguage::Chinese}));
}

TEST_F(RunOcrTest, ThePipelineGetsTheSettingsVersionAndLivesForOneRequest) {
  use(OcrProviderType::Paddle);
  auto config = db->get_config();
  ASSERT_TRUE(config);
  config->ocr_model_config.paddle_model_version = PaddleModelVersion::Mobile;
  ASSERT_TRUE(db->save_config(*config));
  base::log::ScopedCapture log(base::log::Level::Info);

  ASSERT_TRUE(run());
  ASSERT_TRUE(run());
  EXPECT_EQ(fakes_.pipelines_made, 2);
  EXPECT_EQ(fakes_.pipelines_dropped, 2);
  ASSERT_EQ(fakes_.pipeline_runs.size(), 2u);
  EXPECT_TRUE(fakes_.pipeline_runs[0].angle_rollback);
  EXPECT_FLOAT_EQ(fakes_.pipeline_runs[0].rollback_threshold, 0.8f);
  EXPECT_EQ(fakes_.pipeline_runs[0].version, PaddleModelVersion::Mobile);
  std::vector<std::string> paddle_lines;
  for (const auto& line : log.sink().lines()) {
    if (line.target == "mirabelquill_lib::ocr::paddle::paddle_wrapper") paddle_lines.push_back(line.message);
  }
  EXPECT_EQ(paddle_lines, (std::vector<std::string>{"[PaddleOCR] Starting OCR recognition",
                                                    "[PaddleOCR] Engine created, initializing models",
                                                    "[PaddleOCR] Starting OCR recognition",
                                                    "[PaddleOCR] Engine created, initializing models"}));
}

// The answer is the step that failed and its nearest cause, which for the
// model pipeline is what went wrong in it (missing models say which ones
// and where to get them); deeper causes go to the log only.
TEST_F(RunOcrTest, FailuresNameTheirStepAndItsNearestCause) {
  fakes_.answer = base::unexpected(Error("No such file").context("Tesseract failed with exit status 1: bad"));
  use(OcrProviderType::Tesseract);
  EXPECT_EQ(run().error(), "OCR failed: Tesseract failed with exit status 1: bad: No such file");
  use(OcrProviderType::Paddle);
  EXPECT_EQ(run().error(), "OCR failed: PaddleOCR recognition failed: Tesseract failed with exit status 1: bad");
  fakes_.answer = base::unexpected(Error("Models directory: /m").context("required models missing: a.onnx"));
  EXPECT_EQ(run().error(), "OCR failed: PaddleOCR recognition failed: required models missing: a.onnx");

}

TEST_F(RunOcrTest, AnUnreadableSettingsRecordFailsEveryProvider) {
  use(OcrProviderType::MacOs);
  put("config_id_shared", "{not json");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to get config: Serialization error: ")) << result.error();
  use(OcrProviderType::Auto);
  EXPECT_TRUE(run().error().starts_with("Failed to get config: ")) << run().error();
  EXPECT_TRUE(fakes_.ran.empty());
}

class RunOcrStoreFailureTest : public db::testing::FaultyDatabaseTest {};

TEST_F(RunOcrStoreFailureTest, AStoreFailureFailsTheCaptureSettingsRead) {
  FakeEngines fakes;
  faults->fail_get = true;
  auto result = run_ocr(*db, imaging::Image::blank(1, 1, imaging::PixelFormat::Rgb8), std::nullopt, fakes.engines());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to get capture config: " + db::testing::kInjectedText);
  EXPECT_TRUE(fakes.ran.empty());
}

}  // namespace
}  // namespace mq::ocr

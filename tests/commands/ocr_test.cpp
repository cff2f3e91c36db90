#include "commands/ocr.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cmath>
#include <fstream>

#include "fakes/desktop.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "imaging/png.hpp"
#include "ocr/paddle/paddle_wrapper.hpp"
#include "ocr/paddle/test_models.hpp"
#include "records/capture_settings.hpp"
#include "platform/data_protection.hpp"
#include "support/loopback_server.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::commands {
namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
  // The length libsodium gives includes the terminating NUL. Two bytes need 5 characters here:
  // four of base64 and the NUL, which is dropped below so that it does not become part of the
  // argument.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

class OcrCommandsTest : public ::testing::Test {
 protected:
  OcrCommandsTest() {
    // Reads answer_ when it is called and not when it is set up, so a test can change the answer
    // between two calls. It holds `this`, so it must not outlive the fixture.
    engines_.system = [this](const imaging::Image& image) -> ocr::Result<records::OcrResult> {
      sizes_.push_back(std::to_string(image.width) + "x" + std::to_string(image.height));
      return answer_;
    };
  }

  CommandResult from_image(const records::Value& args) {
    return extract_text_from_image(*db_, engines_, records::CommandArgs(args));
  }
  CommandResult from_file(const std::filesystem::path& path) {
    return extract_text_from_file(*db_, engines_, records::CommandArgs(records::Value{{"path", path.string()}}));
  }
  std::filesystem::path write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const auto path = dir_.path() / name;
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before its path is handed to a command.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Must stay above db_: members are built in the order they are declared, and db_ takes its key
  // file's path from this folder. Being destroyed in reverse, the database also goes before the
  // folder does.
  vellum::testing::TempDir dir_;
  std::shared_ptr<db::Database> db_ = std::make_shared<db::Database>(
      vellum::memory::open(), std::make_shared<platform::DataProtection>(dir_.path() / "secret.key"));
  ocr::Engines engines_;
  ocr::Result<records::OcrResult> answer_ = records::OcrResult{"hi", "[]", 1.0};
  // One entry per image that reached the engine, such as "3x2". Empty means the calls failed
  // before recognition.
  std::vector<std::string> sizes_;
  // A valid image 3 wide and 2 high. The unequal sides would show width and height being swapped.
  const std::vector<unsigned char> png_ = *imaging::encode_png(imaging::Image::blank(3, 2, imaging::PixelFormat::Rgb8).view());
};

TEST_F(OcrCommandsTest, AnImageInBase64IsReadAndAnswered) {
  auto reply = from_image({{"base64", base64(png_)}, {"languages", records::Value::array({"zh", "en"})}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"text":"hi","details":"[]","confidence":1.0})");
  EXPECT_EQ(sizes_, std::vector<std::string>{"3x2"});

  // A confidence that is not a number has no JSON form.
  answer_ = records::OcrResult{"", "[]", std::nan("")};
  // NaN and an absent confidence both come out as null, so the reply stays valid JSON.
  EXPECT_EQ(*from_image({{"base64", base64(png_)}}), R"({"text":"","details":"[]","confidence":null})");
  answer_ = records::OcrResult{"", "[]", std::nullopt};
  // `languages` may be a list, null or left out; none of these fails the call.
  EXPECT_EQ(*from_image({{"base64", base64(png_)}, {"languages", nullptr}}),
            R"({"text":"","details":"[]","confidence":null})");
}

TEST_F(OcrCommandsTest, Base64AndImageFailuresSayWhichStepFailed) {
  const std::string good = base64(png_);
  const std::string unpadded = base64({'a', 'b'});  // "YWI="
  // The first three rows fail while decoding: symbol 58 is the colon at offset 4 of "data:", so a
  // data URL is not accepted, "YWI" lacks its padding, and symbol 32 is the space at offset 2. The
  // last two decode well, to "hello" and to no bytes, and fail at the image step.
  const struct {
    std::string base64, error;
  } cases[] = {
      {"data:image/png;base64," + good, "Failed to decode base64: Invalid symbol 58, offset 4."},
      {unpadded.substr(0, unpadded.size() - 1), "Failed to decode base64: Invalid padding or length"},
      {"YW Jj", "Failed to decode base64: Invalid symbol 32, offset 2."},
      {base64({'h', 'e', 'l', 'l', 'o'}), "Failed to load image: the data is not an image of a known format"},
      {"", "Failed to load image: the data is not an image of a known format"},
  };
  for (const auto& c : cases) {
    auto reply = from_image({{"base64", c.base64}});
    ASSERT_FALSE(reply) << c.base64;
    EXPECT_EQ(reply.error(), c.error);
  }
  // Twenty bytes keep the 8-byte PNG signature but end inside the header chunk, so the data starts
  // as a PNG and then fails to decode. Only the start of the message is compared.
  std::vector<unsigned char> cut(png_.begin(), png_.begin() + 20);
  EXPECT_TRUE(from_image({{"base64", base64(cut)}}).error().starts_with("Failed to load image: "));
  EXPECT_TRUE(sizes_.empty());
}

TEST_F(OcrCommandsTest, AFileIsDecodedByItsExtension) {
  // The extension is matched without regard to case.
  EXPECT_TRUE(from_file(write("shot.PNG", png_)));
  EXPECT_EQ(from_file(write("shot.txt", png_)).error(),
            "Failed to open image: the file name's extension \".txt\" names no image format this program reads");
  // The same bytes that were read as shot.PNG fail here, because the format is taken from the name
  // and not from the content.
  EXPECT_TRUE(from_file(write("shot.jpg", png_)).error().starts_with("Failed to open image: "));
  EXPECT_EQ(from_file(dir_.path() / "gone.png").error(),
            "Failed to open image: No such file or directory (os error 2)");
  // Of the four calls, just the first got as far as the engine.
  EXPECT_EQ(sizes_, std::vector<std::string>{"3x2"});
}

TEST_F(OcrCommandsTest, TheModelsFolderIsMadeAndShown) {
  const paths::KnownFolders folders{.data = dir_.path(), .state = std::nullopt};
  const auto expected = dir_.path() / "com.mirabelquill" / "models" / "RapidOCR";
  auto got = get_ocr_models_dir(records::CommandArgs(records::Value::object()), folders);
  ASSERT_TRUE(got) << got.error();
  // The reply is the path as a JSON string, so it is compared in its escaped form.
  EXPECT_EQ(*got, records::write_json(expected.string()));
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  // With no known folders there is no place to put the models, and the command reports that
  // instead of choosing another folder.
  EXPECT_EQ(get_ocr_models_dir(records::CommandArgs(records::Value::object()), {}).error(),
            "Failed to get models directory: Failed to get app data directory");

  fakes::FakeFileManager files;
  // Removed so that the next call has to make the folder again before it shows it.
  std::filesystem::remove_all(dir_.path() / "com.mirabelquill");
  EXPECT_EQ(*open_ocr_models_dir(files, records::CommandArgs(records::Value::object()), folders), "null");
  EXPECT_EQ(files.opened(), std::vector<std::filesystem::path>{expected});
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  // A refusal by the file manager is passed on behind the command's own prefix.
  files.refusal = "Failed to execute child process “xdg-open” (No such file or directory)";
  EXPECT_EQ(open_ocr_models_dir(files, records::CommandArgs(records::Value::object()), folders).error(),
            "Failed to execute explorer: Failed to execute child process “xdg-open” (No such file or directory)");
}

// The download answers one text, success or failure; the settings choose
// the version.
TEST_F(OcrCommandsTest, DownloadingTheModels) {
  testing::LoopbackServer hub;
  const std::string prefix = "/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/";
  // The detection model is left out on purpose, so that the first download meets a 404.
  hub.serve(prefix + "cls/ch_ppocr_mobile_v2.0_cls_infer.onnx", {.body = ocr::paddle::testing::tiny_model(1000, 'c')});
  hub.serve(prefix + "rec/ch_PP-OCRv5_rec_mobile_infer.onnx", {.body = ocr::paddle::testing::tiny_model(1000, 'r')});
  ocr::models::DownloadSettings settings;
  settings.hub = hub.url("");
  settings.timeout = std::chrono::seconds(10);
  settings.loopback_http = true;
  const paths::KnownFolders folders{.data = dir_.path(), .state = std::nullopt};
  const records::CommandArgs none(records::Value::object());

  auto config = db_->get_config();
  ASSERT_TRUE(config);
  // Mobile selects the file names served here. The next test leaves the setting alone and is asked
  // for the server models.
  config->ocr_model_config.paddle_model_version = records::PaddleModelVersion::Mobile;
  ASSERT_TRUE(db_->save_config(*config));
  EXPECT_EQ(download_ocr_models(*db_, settings, none, folders).error(),
            "Failed to download models: Failed to download required model ch_PP-OCRv5_mobile_det.onnx: Download failed "
            "with status: 404 Not Found");
  hub.serve(prefix + "det/ch_PP-OCRv5_mobile_det.onnx", {.body = ocr::paddle::testing::tiny_model(1000, 'd')});
  EXPECT_EQ(*download_ocr_models(*db_, settings, none, folders), "\"Models downloaded successfully\"");
  EXPECT_EQ(*download_ocr_models(*db_, settings, none, folders), "\"Models downloaded successfully\"");
  // The failed attempt made one request, as it stopped at the first model. The second made three.
  // The third made none, because the files were already there, and still reported success.
  EXPECT_EQ(hub.log().size(), 4u);  // the first det, then the three files once

  EXPECT_EQ(download_ocr_models(*db_, settings, none, {}).error(),
            "Failed to get models directory: Failed to get app data directory");
  // Kept for the end, since after this the configuration can no longer be read.
  ASSERT_TRUE(db_->put_raw("config_id_shared", "{broken"));
  EXPECT_TRUE(download_ocr_models(*db_, settings, none, folders).error().starts_with("Failed to get config: "));
}

// From an empty models folder to recognised text: the hub serves the test
// models under the program's names; a body cut short leaves no file and the
// retry takes it; then the model pipeline reads the fixture.
TEST_F(OcrCommandsTest, DownloadedModelsReadTheFixture) {
  testing::LoopbackServer hub;
  const std::string prefix = "/RapidAI/RapidOCR/resolve/master/onnx/PP-OCRv5/";
  const std::string rec = ocr::paddle::testing::rec_model_bytes();
  hub.serve(prefix + "det/ch_PP-OCRv5_server_det.onnx", {.body = ocr::paddle::testing::det_model_bytes()});
  hub.serve(prefix + "cls/ch_ppocr_mobile_v2.0_cls_infer.onnx", {.body = ocr::paddle::testing::cls_model_bytes()});
  // Half of the body is sent and then the connection is cut, as in a broken download.
  hub.serve(prefix + "rec/ch_PP-OCRv5_rec_server_infer.onnx", {.body = rec, .cut_after = rec.size() / 2});
  ocr::models::DownloadSettings settings;
  settings.hub = hub.url("");
  settings.timeout = std::chrono::seconds(30);
  settings.loopback_http = true;
  const paths::KnownFolders folders{.data = dir_.path(), .state = std::nullopt};
  const records::CommandArgs none(records::Value::object());
  const auto models = *ocr::models::get_models_dir(folders);
  // Index 2 is the recognition model, the one whose download is cut.
  const auto rec_path = ocr::models::model_path(ocr::models::model_files(records::PaddleModelVersion::Server)[2], models);

  EXPECT_EQ(download_ocr_models(*db_, settings, none, folders).error(),
            "Failed to download models: Failed to download required model ch_PP-OCRv5_rec_server_infer.onnx: Failed to "
            "read response body");
  // A partial file left here could be taken for a finished model by the next attempt, which skips
  // files it already has.
  EXPECT_FALSE(std::filesystem::exists(rec_path));
  hub.serve(prefix + "rec/ch_PP-OCRv5_rec_server_infer.onnx", {.body = rec});
  ASSERT_EQ(*download_ocr_models(*db_, settings, none, folders), "\"Models downloaded successfully\"");

  records::CaptureConfig capture;
  capture.ocr_provider = records::OcrProviderType::Paddle;
  ASSERT_TRUE(db_->set_capture_config(capture));
  // The lambdas copy `folders`, so the engine can look up the models folder later without relying
  // on this function's locals.
  engines_.pipeline = [folders]() -> std::unique_ptr<ocr::paddle::PipelineEngine> {
    return std::make_unique<ocr::paddle::PaddleOcrEngine>([folders] { return ocr::models::get_models_dir(folders); });
  };
  std::ifstream in(MQ_OCR_FIXTURES "/lines.png", std::ios::binary);
  const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto reply = from_image(records::Value{{"base64", base64(png)}});
  ASSERT_TRUE(reply) << reply.error();
  std::string text = nlohmann::json::parse(*reply).at("text");
  // Spaces are removed because the test does not judge how the models space the words; the
  // expected sentences below are written without them.
  std::erase(text, ' ');
  EXPECT_NE(text.find("Thequickbrownfoxjumpsoverthelazydog."), std::string::npos) << text;
  EXPECT_NE(text.find("今天天气很好，我们去公园散步。"), std::string::npos) << text;
}

}  // namespace
}  // namespace mq::commands

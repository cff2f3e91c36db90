#include "ocr/tesseract.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/log.hpp"
#include "imaging/png.hpp"
#include "platform/posix/unique_fd.hpp"
#include "records/json_writer.hpp"
#include "text/unicode.hpp"
#include "vellum/error.hpp"

namespace mq::ocr::tesseract {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::ocr::tesseract";

// The temporary image: made private, removed when this goes.
class TempImage {
 public:
  static Result<TempImage> write(const imaging::Image& image) {
    std::string path = (std::filesystem::temp_directory_path() / "mirabelquill_ocr_XXXXXX.png").string();
    platform::posix::UniqueFd fd(::mkstemps(path.data(), 4));  // O_EXCL, mode 0600
    if (fd.get() < 0) {
      return fail(fmt::format("Failed to create the temporary image: {}", vellum::IoError::from_errno(errno).to_string()));
    }
    TempImage temp(std::move(path));
    if (auto written = imaging::write_png(fd.get(), image.view()); !written) {
      return fail(fmt::format("Failed to write the temporary image: {}", written.error()));
    }
    if (::close(fd.release()) != 0) {
      return fail(fmt::format("Failed to write the temporary image: {}", vellum::IoError::from_errno(errno).to_string()));
    }
    return temp;
  }
  TempImage(TempImage&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempImage& operator=(TempImage&&) = delete;
  ~TempImage() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempImage(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

struct Row {
  std::array<int, 6> position;  // level, page_num, block_num, par_num, line_num, word_num
  float conf;
  std::string_view text;
  int word_num() const { return position[5]; }
};

// One data row: 12 cells, the text cell possibly missing when empty.
bool parse_row(std::string_view line, Row& row) {
  std::array<std::string_view, 12> cells{};
  std::size_t count = 0;
  while (count < 12) {
    const std::size_t tab = count < 11 ? line.find('\t') : std::string_view::npos;
    cells[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (count < 11) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto cell = cells[i];
    if (std::from_chars(cell.data(), cell.data() + cell.size(), row.position[i]).ec != std::errc{}) return false;
  }
  const auto conf = cells[10];
  const auto parsed = std::from_chars(conf.data(), conf.data() + conf.size(), row.conf);
  if (parsed.ec != std::errc{} || parsed.ptr != conf.data() + conf.size()) return false;
  row.text = count == 12 ? cells[11] : std::string_view();
  return true;
}

std::string line_pos(const Row& row) {
  return fmt::format("level{}page_num{}block_num{}par_num{}line_num{}", row.position[0], row.position[1],
                     row.position[2], row.position[3], row.position[4]);
}

}  // namespace

Result<records::OcrResult> result_from_tsv(std::string_view tsv) {
  if (!text::is_utf8(tsv)) return fail("Failed to read Tesseract's output: it is not UTF-8 text");
  std::vector<Row> rows;
  bool header = true;
  std::size_t number = 0;
  while (!tsv.empty()) {
    const std::size_t end = tsv.find('\n');
    std::string_view line = tsv.substr(0, end);
    tsv.remove_prefix(end == std::string_view::npos ? tsv.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::exchange(header, false) || line.empty()) continue;
    Row row;
    if (!parse_row(line, row)) return fail(fmt::format("Failed to read Tesseract's output: line {} is no table row", number));
    rows.push_back(row);
  }

  records::OcrResult result;
  for (const Row& row : rows) {
    if (row.text.empty()) continue;
    if (!result.text.empty()) result.text += ' ';
    result.text += row.text;
  }

  std::string details;
  records::JsonWriter json(details, records::JsonStyle::Pretty);
  json.begin_array();
  std::string line;
  int words = 0, previous = 0;
  float sum = 0;
  const auto emit = [&](const Row* closing) {
    json.element();
    json.begin_object();
    json.key("text");
    json.string(line);
    json.key("confidence");
    json.string(fmt::format("{:.2f}", sum / static_cast<float>(words)));
    if (closing != nullptr) {
      json.key("line_pos");
      json.string(line_pos(*closing));
    }
    json.end_object();
  };
  for (const Row& row : rows) {
    if (row.word_num() == 0) {
      if (!line.empty()) emit(&row);
      line.clear();
      words = 0;
      sum = 0;
    } else if (row.word_num() > previous) {
      if (!line.empty()) line += ' ';
      line += row.text;
      sum += row.conf;
      ++words;
    }
    previous = row.word_num();
  }
  if (!line.empty()) emit(nullptr);
  json.end_array();
  result.details = std::move(details);

  float total = 0;
  for (const Row& row : rows) total += row.conf;
  result.confidence = rows.empty() ? 0.0 : static_cast<double>(total / static_cast<float>(rows.size()));
  return result;
}

Result<records::OcrResult> recognize_text(platform::ProcessLauncher& launcher, const imaging::Image& image,
                                          const std::vector<OcrLanguage>& languages) {
  auto temp = TempImage::write(image);
  if (!temp) return base::unexpected(std::move(temp).error());
  const char* path = std::getenv("PATH");
  platform::ProcessRequest request{
      .program = "tesseract",
      .args = {temp->path(), "stdout", "-l", tesseract_codes(languages), "--dpi", "600", "--psm", "1", "--oem", "1",
               "-c", "tessedit_create_tsv=1", "tsv"},
      .search_path = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin",
      // OpenMP's spinning teams make Tesseract many times slower on a busy
      // desktop (see system.cpp); the user's own setting wins.
      .default_env = {"OMP_THREAD_LIMIT=1"},
  };
  MQ_DEBUG(kTarget, "[OCR] Running tesseract with {}", request.args[3]);
  auto output = launcher.run(request);
  if (!output) {
    return fail(fmt::format("Failed to start tesseract (is it installed?): {}", output.error().to_string()));
  }
  if (!output->success()) {
    const std::string status =
        output->exit_code ? fmt::format("exit status {}", *output->exit_code) : std::string("a signal");
    return fail(fmt::format("Tesseract failed with {}: {}", status, trimmed(output->err)));
  }
  return result_from_tsv(output->out);
}

}  // namespace mq::ocr::tesseract

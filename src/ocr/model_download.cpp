#include "ocr/model_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/log.hpp"
#include "net/http.hpp"
#include "ocr/paddle/inference.hpp"
#include "paths/paths.hpp"
#include "platform/posix/unique_fd.hpp"
#include "text/unicode.hpp"
#include "vellum/error.hpp"

namespace mq::ocr::models {
namespace {

namespace fs = std::filesystem;
using platform::posix::UniqueFd;

constexpr const char* kTarget = "mirabelquill_lib::ocr::model_download";
constexpr std::string_view kPartialPrefix = ".mq-partial-";
// Far above any model file (the largest are under 100 MB); a reply that
// declares more is refused before its body is read.
constexpr std::uint64_t kMaxModelBytes = std::uint64_t{2} << 30;
// 200 characters of UTF-8 take at most 800 bytes.
constexpr std::size_t kKeptBytes = 800;

Error io_error(std::string message, int code) {
  return Error(vellum::IoError::from_errno(code).to_string()).context(std::move(message));
}

bool is_model_id(std::string_view id) {
  for (std::size_t pos = 0; pos < id.size();) {
    const auto c = text::next_code_point(id, pos);
    if (!c) return false;
    const bool numeric = (U_GET_GC_MASK(static_cast<UChar32>(*c)) & U_GC_N_MASK) != 0;
    if (!text::is_alphabetic(*c) && !numeric && *c != '-' && *c != '/' && *c != '_') return false;
  }
  return true;
}

// Whether `path` lies inside `folder`, by their components once "." and
// ".." are resolved lexically.
bool is_inside(const fs::path& path, const fs::path& folder) {
  const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // the trailing separator's empty component
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

// Temporary files that a crash or a killed process left beside the models.
void remove_leftovers(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(kPartialPrefix)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// The temporary file a body is written to: removed when this goes unless
// it was renamed over the model path.
class PartialFile {
 public:
  static Result<PartialFile> create(const fs::path& folder) {
    std::string path = (folder / (std::string(kPartialPrefix) + "XXXXXX")).string();
    UniqueFd fd(::mkstemp(path.data()));
    if (fd.get() < 0) return base::unexpected(io_error("Failed to write model file", errno));
    return PartialFile(std::move(path), std::move(fd));
  }
  PartialFile(PartialFile&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }

  // Syncs and closes the file, then puts it at `target` and syncs the folder.
  Result<void> publish(const fs::path& target) {
    if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) {
      return base::unexpected(io_error("Failed to write model file", errno));
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return base::unexpected(io_error("Failed to write model file", errno));
    }
    path_.clear();
    UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
      MQ_WARN(kTarget, "The folder of {} could not be synced: {}", paths::path_text(target),
              vellum::IoError::from_errno(errno).to_string());
    }
    return {};
  }

 private:
  PartialFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  UniqueFd fd_;
};

// Whether the `size` bytes written to `fd` are a model the runtime can
// build a session from.
Result<void> check_model(int fd, std::uint64_t size, const DownloadSettings& settings) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::unexpected(io_error("Failed to read model file", n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (settings.check_model) return settings.check_model(bytes);
  auto session = paddle::session_from_bytes(bytes, 1);
  if (!session) return fail(fmt::format("Downloaded file is not a valid model: {}", session.error().text()));
  return {};
}

// Where the reply's body goes: the file for a binary answer; for a JSON or
// text answer, memory, where only its opening is kept (the message shows 200
// characters of it). A failing status stops the request at its head.
struct Receiver {
  int fd = -1;
  std::optional<int> status{};
  std::vector<net::Header> headers{};
  bool to_file = false;
  std::uint64_t written = 0;
  std::string kept{};
  std::optional<int> write_errno{};
};

// A Content-Type that says the hub answered with a page or a document
// instead of the file: visible ASCII (and tabs) naming JSON or text.
bool names_a_document(const std::optional<std::string_view>& type) {
  if (!type) return false;
  for (unsigned char c : *type) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return type->find("application/json") != std::string_view::npos || type->find("text/") != std::string_view::npos;
}

bool write_all_piece(int fd, std::string_view piece) {
  return platform::posix::write_all(fd, {reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
}

// The first 200 characters of a document's body, ill-formed bytes replaced.
std::string opening_of(std::string_view body) {
  const std::string text = text::utf8_lossy(body);
  std::size_t pos = 0;
  for (int chars = 0; chars < 200 && pos < text.size(); ++chars) text::next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string status_text(int status) { return fmt::format("{} {}", status, net::reason_phrase(status)); }

}  // namespace

std::string_view default_model_hub() { return MQ_OCR_MODEL_HUB; }

Result<fs::path> download_model(const fs::path& models_dir, const ModelFile& file, const DownloadSettings& settings) {
  if (file.file_name.find("..") != std::string::npos || file.file_name.find_first_of("/\\") != std::string::npos) {
    return fail("Invalid filename: contains path traversal characters");
  }
  const std::string_view kind = kind_name(file.kind);
  if (kind != "det" && kind != "cls" && kind != "rec") return fail(fmt::format("Invalid subdir: {}", kind));
  const fs::path target = model_path(file, models_dir);
  if (!is_inside(target, models_dir)) return fail("Path traversal detected: path outside models directory");

  std::error_code error;
  if (fs::exists(target, error)) {
    MQ_INFO(kTarget, "Model already exists: {}", paths::path_text(target));
    return target;
  }
  MQ_INFO(kTarget, "Downloading model: {} -> {}", file.model, paths::path_text(target));
  fs::create_directories(target.parent_path(), error);
  if (error) return base::unexpected(io_error("Failed to create model directory", error.value()));
  if (!is_model_id(file.model)) return fail("Invalid model name: contains invalid characters");
  remove_leftovers(target.parent_path());

  const std::string url =
      fmt::format("{}/{}/resolve/master/onnx/PP-OCRv5/{}/{}", settings.hub, file.model, kind, file.file_name);
  MQ_INFO(kTarget, "Downloading from: {}", url);
  auto client = net::Client::create();
  if (!client) return base::unexpected(Error(client.error().message).context("Failed to create HTTP client"));
  auto partial = PartialFile::create(target.parent_path());
  if (!partial) return base::unexpected(std::move(partial).error());

  Receiver r;
  r.fd = partial->fd();
  const auto write = settings.write_piece ? settings.write_piece : write_all_piece;
  net::Request request{
      .url = url,
      .headers = {{"User-Agent", std::string(kUserAgent)}},
      .limits = {.total = settings.timeout, .max_body = kMaxModelBytes},
      .schemes = net::Schemes::HttpsOnly,
      .loopback_http = settings.loopback_http,
      .redirects = net::Redirects::AnyHttpsHost,
      .on_body =
          [&](std::string_view piece, std::optional<std::uint64_t>) {
            if (!r.to_file) {
              r.kept.append(piece.substr(0, kKeptBytes - std::min(kKeptBytes, r.kept.size())));
              return true;
            }
            if (!write(r.fd, piece)) {
              r.write_errno = errno;
              return false;
            }
            r.written += piece.size();
            return true;
          },
      .on_head =
          [&](int status, const std::vector<net::Header>& headers) {
            r.status = status;
            r.headers = headers;
            if (status < 200 || status > 299) return false;  // the status says it all
            r.to_file = !names_a_document(net::Response{status, headers, {}}.header("Content-Type"));
            return true;
          },
  };
  auto response = client->send(request);

  // What the hub answered, as far as it got.
  std::optional<int> status = r.status;
  std::vector<net::Header> headers = r.headers;
  if (response) {
    status = response->status;
    headers = response->headers;
  } else if (!status && response.error().head) {
    status = response.error().head->status;
    headers = response.error().head->headers;
  }
  if (!status) return base::unexpected(Error(response.error().message).context("Failed to send download request"));
  if (*status < 200 || *status > 299) return fail(fmt::format("Download failed with status: {}", status_text(*status)));
  net::Response head{*status, headers, {}};
  if (names_a_document(head.header("Content-Type"))) {
    const std::string shown = response ? opening_of(r.kept) : std::string("Failed to read response");
    return fail(fmt::format("URL returned JSON instead of binary file. Response: {}", shown));
  }
  if (r.write_errno) return base::unexpected(io_error("Failed to write model file", *r.write_errno));
  if (!response) return base::unexpected(Error(response.error().message).context("Failed to read response body"));
  if (r.written < 1000) return fail(fmt::format("Downloaded file too small ({} bytes), may be corrupted", r.written));

  struct stat st {};
  if (::fstat(partial->fd(), &st) != 0) return base::unexpected(io_error("Failed to get file metadata", errno));
  if (static_cast<std::uint64_t>(st.st_size) != r.written) {
    return fail(fmt::format("File size mismatch: expected {} bytes, got {} bytes", r.written, st.st_size));
  }
  // A whole body can still be no model (an error page sent as a binary
  // file): published, it would count as present for good while every
  // recognition fails. The runtime must take it first.
  if (auto checked = check_model(partial->fd(), r.written, settings); !checked) return base::unexpected(std::move(checked).error());
  if (auto published = partial->publish(target); !published) return base::unexpected(std::move(published).error());
  MQ_INFO(kTarget, "Model downloaded successfully: {} ({} bytes)", paths::path_text(target), r.written);
  return target;
}

Result<std::vector<fs::path>> download_models(const fs::path& models_dir, records::PaddleModelVersion version,
                                              const DownloadSettings& settings) {
  // One run at a time: a second request waits, then finds the files.
  static std::mutex running;
  std::lock_guard lock(running);
  MQ_INFO(kTarget, "[ModelDownload] Downloading models for version: {}", records::debug_string(version));
  const auto files = model_files(version);
  if (report_models(models_dir, version)) {
    MQ_INFO(kTarget, "All required models already exist, skipping download");
    std::vector<fs::path> present;
    for (const ModelFile& f : files) {
      std::error_code error;
      if (fs::exists(model_path(f, models_dir), error)) present.push_back(model_path(f, models_dir));
    }
    return present;
  }
  MQ_INFO(kTarget, "Downloading model files directly from the model hub");
  std::vector<fs::path> paths;
  for (const ModelFile& f : files) {
    auto downloaded = download_model(models_dir, f, settings);
    if (downloaded) {
      MQ_INFO(kTarget, "✅ Downloaded: {}", f.file_name);
      paths.push_back(*std::move(downloaded));
      continue;
    }
    MQ_INFO(kTarget, "Download of {} failed: {}", f.file_name, downloaded.error().chain());
    if (f.kind == ModelKind::Cls) {
      MQ_WARN(kTarget, "⚠️ Failed to download optional model {}: {}. Continuing...", f.file_name,
              downloaded.error().message());
      continue;
    }
    return fail(fmt::format("Failed to download required model {}: {}", f.file_name, downloaded.error().message()));
  }
  if (!report_models(models_dir, version)) return fail("Required models are still missing after download");
  MQ_INFO(kTarget, "✅ All required models downloaded and verified successfully!");
  return paths;
}

}  // namespace mq::ocr::models

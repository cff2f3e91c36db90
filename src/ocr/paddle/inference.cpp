/*
 * Loads model files into ONNX Runtime sessions and passes tensors through them. create_session
 * asks the process-wide cache for a session; the cache compares the file's current stamp with the
 * stored one and, on a miss, reads the bytes and hands them to session_from_bytes. The session and
 * its input names then go into the network record, from which run_network takes them, so
 * create_session has to succeed first. Exceptions of type Ort::Exception are caught where sessions
 * are built, run and queried, and travel on as OcrError values.
 */
#include "ocr/paddle/inference.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

namespace mq::ocr::paddle {
namespace {

// Process-wide and never destroyed: sessions may outlive any static
// destructor order, and the runtime's own threads must not see it go.
Ort::Env& env() {
  static Ort::Env* const instance = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "mirabelquill");
  return *instance;
}

// The message serves as the plain text, while the numeric runtime code is kept only in the debug
// form.
OcrError ort_error(const Ort::Exception& e) {
  return OcrError::ort(e.what(), fmt::format("OrtError {{ code: {}, message: {:?} }}", static_cast<int>(e.GetOrtErrorCode()), e.what()));
}

class OrtSession final : public Session {
 public:
  // Lets Ort::Exception escape when the runtime rejects the model; session_from_bytes is where it
  // becomes a failure value.
  OrtSession(std::string_view bytes, std::uint32_t num_threads)
      : session_(env(), bytes.data(), bytes.size(), options(num_threads)) {
    Ort::AllocatorWithDefaultOptions allocator;
    const std::size_t count = session_.GetInputCount();
    // Each allocated name is freed at the end of its statement, so it is copied into a std::string
    // here.
    for (std::size_t i = 0; i < count; ++i) names_.emplace_back(session_.GetInputNameAllocated(i, allocator).get());
    const std::size_t outputs = session_.GetOutputCount();
    for (std::size_t i = 0; i < outputs; ++i)
      output_names_.emplace_back(session_.GetOutputNameAllocated(i, allocator).get());
  }

  std::vector<std::string> input_names() const override { return names_; }

  Outcome<NetOutput> run(const std::string& name, const Tensor& input) const override {
    if (output_names_.empty()) return failure(OcrError::ort("the model has no output"));
    try {
      const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
      // Batch, channel, row, column order, as put_image lays the values out. The tensor wraps
      // input.values without copying, so the input has to stay alive until Run returns.
      const std::array<std::int64_t, 4> shape{input.batch, 3, input.height, input.width};
      // The runtime reads the input without writing it.
      Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(input.values.data()),
                                                          input.values.size(), shape.data(), shape.size());
      // The runtime takes C strings; both pointers borrow from strings that outlive the call. Only
      // the first output is requested, so further outputs of the model are not returned.
      const char* in_names[] = {name.c_str()};
      const char* out_names[] = {output_names_.front().c_str()};
      // Run is thread-safe on one session; the session is otherwise unchanged.
      auto outputs = const_cast<Ort::Session&>(session_).Run(Ort::RunOptions{nullptr}, in_names, &tensor, 1,
                                                             out_names, 1);
      if (outputs.empty() || !outputs.front().IsTensor()) return failure(OcrError::ort("the first output is no tensor"));
      const Ort::Value& out = outputs.front();
      const auto info = out.GetTensorTypeAndShapeInfo();
      // GetTensorData<float> does not convert, so another element type would have its bytes
      // misread as floats.
      if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return failure(OcrError::ort("the first output is not 32-bit float"));
      NetOutput result;
      result.shape = info.GetShape();
      const std::size_t count = info.GetElementCount();
      const float* data = out.GetTensorData<float>();
      // The output tensor owns this memory and dies with `outputs`, hence the copy.
      result.values.assign(data, data + count);
      return result;
    } catch (const Ort::Exception& e) {
      return failure(ort_error(e));
    }
  }

  Outcome<std::optional<std::string>> metadata(std::string_view key) const override {
    try {
      Ort::ModelMetadata meta = session_.GetModelMetadata();
      if (!meta) return failure(OcrError::ort("the model metadata is empty"));
      Ort::AllocatorWithDefaultOptions allocator;
      // A string_view need not end in a null character, which the C string lookup relies on.
      const std::string k(key);
      Ort::AllocatedStringPtr value = meta.LookupCustomMetadataMapAllocated(k.c_str(), allocator);
      // A null pointer means the key is absent, which is a success with no value; an entry holding
      // an empty string still comes back as a value.
      if (!value) return std::optional<std::string>{};
      return std::optional<std::string>{std::string(value.get())};
    } catch (const Ort::Exception& e) {
      return failure(ort_error(e));
    }
  }

 private:
  static Ort::SessionOptions options(std::uint32_t num_threads) {
    Ort::SessionOptions o;
    o.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_EXTENDED);
    o.SetIntraOpNumThreads(static_cast<int>(num_threads));
    o.SetInterOpNumThreads(static_cast<int>(num_threads));
    // Idle pool threads sleep instead of spinning: a recognition runs beside
    // the user's own work, whose cores a spinning pool would take.
    o.AddConfigEntry("session.intra_op.allow_spinning", "0");
    o.AddConfigEntry("session.inter_op.allow_spinning", "0");
    return o;
  }

  Ort::Session session_;
  std::vector<std::string> names_;
  std::vector<std::string> output_names_;
};

// Mirrors SessionCache's private Stamp, which the free functions here cannot name; open() converts
// field by field.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2'000'000'005, so two writes
// within the same second can still be told apart.
FileStamp stamp_of(const struct stat& st) {
  return {st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Reads a whole regular file and reports the stamp it had when opened. `stamp` is written only
// once the file has proved to be a regular one.
Outcome<std::string> read_file(const std::filesystem::path& path, FileStamp& stamp) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(OcrError::io(std::strerror(errno), errno));
  struct stat st {};
  std::string bytes;
  int error = 0;
  // Asks the open descriptor and not the path, so size and time belong to the very file being read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // Used for everything that is not a regular file, pipes and devices included, not just
    // directories.
    error = EISDIR;
  } else {
    stamp = stamp_of(st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // One read may deliver less than asked, so the loop continues from `done`; a call interrupted
    // by a signal is simply repeated.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      // The file became shorter after fstat; the resize below then drops the unfilled tail.
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  // The number was saved in `error` because close may overwrite errno.
  if (error != 0) return failure(OcrError::io(std::strerror(error), error));
  return bytes;
}

}  // namespace

Outcome<std::shared_ptr<const Session>> session_from_bytes(std::string_view bytes, std::uint32_t num_threads) {
  try {
    return std::shared_ptr<const Session>(std::make_shared<OrtSession>(bytes, num_threads));
  } catch (const Ort::Exception& e) {
    return failure(ort_error(e));
  }
}

Outcome<std::shared_ptr<const Session>> SessionCache::open(const std::filesystem::path& path,
                                                           std::uint32_t num_threads) {
  // The thread count is fixed when a session is built, so the same model opened with 2 and with 4
  // threads has two entries.
  const auto key = std::make_pair(path.string(), num_threads);
  struct stat st {};
  // If the file is missing, no cached session is served; control falls through to read_file, which
  // produces the Io error.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const FileStamp now = stamp_of(st);
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it != entries_.end() && it->second.stamp == Stamp{now.size, now.mtime_ns}) return it->second.session;
  }
  FileStamp stamp;
  auto bytes = read_file(path, stamp);
  if (!bytes) return failure(std::move(bytes).error());
  // Runs without the lock, so a slow load does not hold up other callers. Two threads missing at
  // once may both create a session; the later store replaces the earlier, and each caller keeps a
  // working one. This also means create_ can be called concurrently.
  auto session = create_(*bytes, num_threads);
  if (!session) return session;
  std::lock_guard lock(mutex_);
  // Stores the stamp taken before the bytes were read, so a later change of size or time makes the
  // next open() miss.
  entries_[key] = Entry{Stamp{stamp.size, stamp.mtime_ns}, *session};
  return session;
}

// An open() that is already past its lookup can still add its entry after this returns.
void SessionCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

SessionCache& session_cache() {
  // Never destroyed, like the runtime's environment the sessions use.
  static SessionCache* const instance = new SessionCache(session_from_bytes);
  return *instance;
}

Outcome<std::shared_ptr<const Session>> open_session(const std::filesystem::path& path, std::uint32_t num_threads) {
  return session_cache().open(path, num_threads);
}

// The names are read before the pointer is moved away, and `session` must not be null.
void session_io_names(Network& net, std::shared_ptr<const Session> session) {
  net.input_names = session->input_names();
  net.session = std::move(session);
}

void session_io_names(CrnnNet& net, std::shared_ptr<const Session> session) {
  net.input_names = session->input_names();
  net.session = std::move(session);
}

// On failure the network keeps whatever session and names it had.
Outcome<void> create_session(Network& net, const std::filesystem::path& path, std::uint32_t num_threads) {
  auto session = open_session(path, num_threads);
  if (!session) return failure(std::move(session).error());
  session_io_names(net, std::move(*session));
  return {};
}

Outcome<void> create_session(CrnnNet& net, const std::filesystem::path& path, std::uint32_t num_threads) {
  auto session = open_session(path, num_threads);
  if (!session) return failure(std::move(session).error());
  session_io_names(net, std::move(*session));
  return {};
}

Outcome<NetOutput> run_network(const std::shared_ptr<const Session>& session,
                               const std::vector<std::string>& input_names, const Tensor& input) {
  // Checked before the names, because a network that was never loaded lacks both and should report
  // the missing session.
  if (!session) return failure(OcrError::session_not_initialized());
  if (input_names.empty()) return failure(OcrError::ort("the model has no input"));
  return session->run(input_names.front(), input);
}

}  // namespace mq::ocr::paddle

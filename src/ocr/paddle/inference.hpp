// Inference sessions of the model pipeline's three networks, and how a
// network is run.
//
// `Session` is the seam: one loaded model that runs a tensor and answers its
// metadata. The program's sessions are ONNX Runtime's (CPU provider, the
// extended graph optimisations, `num_threads` intra-op and inter-op threads,
// built from the model file's bytes in memory) under one process-wide
// `Ort::Env` that is never destroyed; tests put scripted sessions in.
//
// Session reuse: a created session is kept process-wide, keyed by the model
// path and thread count, and serves again while the file keeps its size and
// modification time; a changed file gets a new session. Creating the three
// sessions costs about half a second per request, which every recognition
// would otherwise pay. Failures are not kept. One session serves concurrent
// runs (ONNX Runtime's Run is thread-safe).
//
// Every output is checked against what its reader needs before it is read
// (network_output's rank and size), so a model of the wrong kind gives an
// Ort error, never a read past the data.
//
// Thread-safety: SessionCache and open_session are safe from any thread; a
// network record (DbNet, AngleNet, CrnnNet) belongs to one pipeline object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/paddle/ocr_error.hpp"
#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {

// A network's first output: its shape and its values as 32-bit floats.
struct NetOutput {
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

class Session {
 public:
  virtual ~Session() = default;
  // The model's input names, in model order.
  virtual std::vector<std::string> input_names() const = 0;
  // Runs `input` under the input `name` and returns the first output.
  virtual Outcome<NetOutput> run(const std::string& name, const Tensor& input) const = 0;
  // A custom metadata entry of the model, or none when it has no such entry.
  virtual Outcome<std::optional<std::string>> metadata(std::string_view key) const = 0;
};

// Text detection and direction classification.
struct Network {
  std::vector<std::string> input_names;
  std::shared_ptr<const Session> session;
};
using DbNet = Network;
using AngleNet = Network;

// Text recognition, with its dictionary: index 0 the blank "#", then the
// model's characters, then " ".
struct CrnnNet {
  std::vector<std::string> keys;
  std::vector<std::string> input_names;
  std::shared_ptr<const Session> session;
};

// A new ONNX Runtime session from model bytes, never cached (the
// download's check).
Outcome<std::shared_ptr<const Session>> session_from_bytes(std::string_view bytes, std::uint32_t num_threads);

// Sessions by model path and thread count, each kept while its file keeps
// its size and modification time. A failure is returned, never kept.
class SessionCache {
 public:
  using Create = std::function<Outcome<std::shared_ptr<const Session>>(std::string_view bytes, std::uint32_t threads)>;
  explicit SessionCache(Create create) : create_(std::move(create)) {}

  // From the cache when the file is unchanged, else created from its bytes
  // (read without the lock held). Io error when the file cannot be read.
  Outcome<std::shared_ptr<const Session>> open(const std::filesystem::path& path, std::uint32_t num_threads);
  // Forgets every session (those in use stay alive with their users).
  void clear();

 private:
  struct Stamp {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Entry {
    Stamp stamp;
    std::shared_ptr<const Session> session;
  };

  Create create_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::uint32_t>, Entry> entries_;
};

// The process-wide cache of ONNX Runtime sessions.
SessionCache& session_cache();

// session_cache().open(path, num_threads).
Outcome<std::shared_ptr<const Session>> open_session(const std::filesystem::path& path, std::uint32_t num_threads);

// Stores `session` in the network and copies its input names.
void session_io_names(Network& net, std::shared_ptr<const Session> session);
void session_io_names(CrnnNet& net, std::shared_ptr<const Session> session);

Outcome<void> create_session(Network& net, const std::filesystem::path& path, std::uint32_t num_threads);
Outcome<void> create_session(CrnnNet& net, const std::filesystem::path& path, std::uint32_t num_threads);

// Runs the network on `input` under its first input name.
// SessionNotInitialized without a session.
Outcome<NetOutput> run_network(const std::shared_ptr<const Session>& session,
                               const std::vector<std::string>& input_names, const Tensor& input);

}  // namespace mq::ocr::paddle

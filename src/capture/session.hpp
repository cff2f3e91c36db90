// The interactive capture's process-wide state: the session of the capture
// in progress, whether a capture is active, and when the idle capture window
// is due to go.
//
// - The session (CaptureSession) is absent until the first capture starts;
//   `begin` drops it as a new capture starts and `set` gives the new one,
//   destroying the capture window clears it. Readers copy it out; the lock is
//   held for the copy only.
// - `capture_active` is true from the start of a capture until its window
//   closes.
// - Each capture has a generation, counted up by `begin`. Teardown that was
//   asked for by an earlier capture (a close sent by the page just as the
//   hotkey starts the next one, a quick copy finishing late) names what it
//   ends and is refused once a newer capture has begun, so a press during
//   teardown is never swallowed by it.
// - `destroy_deadline` is the Unix second after which the hidden capture
//   window may be destroyed; 0 for none.
//
// Thread-safety: every member may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace mq::capture {

struct CaptureSession {
  // The frozen background frame: "bg_<ms>.lz4" in the captures folder; its
  // raw copy has the same name ending ".raw".
  std::string background_path;
  double scale = 1;  // the captured monitor's scale factor
  // The monitor in logical pixels (physical / scale, truncated and held to
  // the type's range).
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CaptureSession&, const CaptureSession&) = default;
};

class Session {
 public:
  // A capture starts: no session until `set`, active, no idle deadline.
  // Returns the new capture's generation.
  std::uint64_t begin();
  std::uint64_t generation() const;

  std::optional<CaptureSession> get() const;
  void set(CaptureSession session);
  // Back to the state before any capture (the generation keeps counting).
  void clear();

  // Ends the capture when it is still the one named: by its generation, or
  // by a frame file the page was shown (its ".lz4" path or the ".raw" twin);
  // no name ends whatever capture there is. False when a newer capture has
  // begun, which then stays active.
  bool end(std::uint64_t generation);
  bool end_showing(const std::optional<std::string>& frame_path);

  bool capture_active() const { return active_.load(); }
  // Logs "[Capture] set_capture_active({})" at debug level.
  void set_capture_active(bool active);

  std::uint64_t destroy_deadline() const { return deadline_.load(); }
  void set_destroy_deadline(std::uint64_t unix_seconds) { deadline_.store(unix_seconds); }

 private:
  mutable std::mutex mutex_;
  std::optional<CaptureSession> session_;
  std::uint64_t generation_ = 0;
  std::atomic<bool> active_{false};
  std::atomic<std::uint64_t> deadline_{0};
};

}  // namespace mq::capture

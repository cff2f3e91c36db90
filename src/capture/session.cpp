/*
 * Keeps the session and the generation under one mutex, while the active flag and the idle
 * deadline are atomics that readers load without it. begin() opens a capture and hands out its
 * generation; end() and end_showing() check what the caller names under that same lock, so a late
 * teardown cannot switch off a newer capture.
 */
#include "capture/session.hpp"

#include <filesystem>

#include "base/log.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::window";

// The LZ4 path a frame file stands for: itself, or the LZ4 twin of a ".raw".
std::string lz4_twin(const std::string& path) {
  // "bg_5.raw" becomes "bg_5.lz4", the form background_path holds; other extensions pass
  // unchanged.
  std::filesystem::path p(path);
  if (p.extension() == ".raw") p.replace_extension("lz4");
  return p.string();
}

}  // namespace

std::uint64_t Session::begin() {
  std::lock_guard lock(mutex_);
  session_.reset();
  active_.store(true);
  deadline_.store(0);
  MQ_DEBUG(kTarget, "[Capture] set_capture_active(true), capture {}", generation_ + 1);
  return ++generation_;
}

std::uint64_t Session::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::optional<CaptureSession> Session::get() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void Session::set(CaptureSession session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

void Session::clear() {
  std::lock_guard lock(mutex_);
  session_.reset();
  active_.store(false);
  deadline_.store(0);
}

bool Session::end(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  active_.store(false);
  return true;
}

bool Session::end_showing(const std::optional<std::string>& frame_path) {
  std::lock_guard lock(mutex_);
  // Between begin() and set() there is no session, so a close naming a frame is refused.
  if (frame_path && (!session_ || session_->background_path != lz4_twin(*frame_path))) return false;
  active_.store(false);
  return true;
}

void Session::set_capture_active(bool active) {
  MQ_DEBUG(kTarget, "[Capture] set_capture_active({})", active);
  active_.store(active);
}

}  // namespace mq::capture

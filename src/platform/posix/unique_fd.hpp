// A file descriptor owned by one object and closed when it goes, and a write
// that finishes what it starts: the two pieces every POSIX file user here
// needs.
//
// Thread-safety: a UniqueFd is used by one thread at a time.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <span>
#include <utility>

namespace mq::platform::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset();
    fd_ = other.release();
    return *this;
  }

  int get() const { return fd_; }
  // Hands the descriptor over, for a caller that closes it itself and wants
  // to see that close's error.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Writes all of `data`, resuming after short writes and EINTR; false with
// errno set on a failure.
inline bool write_all(int fd, std::span<const unsigned char> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a write of nothing would never end
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace mq::platform::posix

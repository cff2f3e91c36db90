// The real file system, over POSIX calls.
//
// The exclusive lock is flock(): it belongs to the open file description, so
// a second open of the same file conflicts even inside this process (a plain
// fcntl() record lock would let the same process take it twice). Positioned
// reads and writes use pread/pwrite, which leave the descriptor's offset
// alone, so no private duplicate of the descriptor is needed per call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "vellum/fs/fs.hpp"

namespace vellum::fs {
namespace {

// Calls `call` until it does not fail with EINTR.
template <class F>
auto retry_eintr(F call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  IoResult<size_t> read_at(std::span<uint8_t> buf, uint64_t offset) override {
    const ssize_t n = ::pread(fd_, buf.data(), clamp(buf.size()), static_cast<off_t>(offset));
    if (n < 0) return errno_err(errno);
    return static_cast<size_t>(n);
  }

  IoResult<size_t> write_at(Bytes data, uint64_t offset) override {
    const ssize_t n = ::pwrite(fd_, data.data(), clamp(data.size()), static_cast<off_t>(offset));
    if (n < 0) return errno_err(errno);
    return static_cast<size_t>(n);
  }

  IoResult<uint64_t> size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno_err(errno);
    return static_cast<uint64_t>(st.st_size);
  }

  IoResult<void> set_len(uint64_t len) override {
    if (retry_eintr([&] { return ::ftruncate(fd_, static_cast<off_t>(len)); }) != 0) return errno_err(errno);
    return {};
  }

  IoResult<void> sync() override {
    if (retry_eintr([&] { return ::fsync(fd_); }) != 0) return errno_err(errno);
    return {};
  }

  IoResult<void> datasync() override {
    if (retry_eintr([&] { return ::fdatasync(fd_); }) != 0) return errno_err(errno);
    return {};
  }

  IoResult<void> try_lock_exclusive() override {
    if (retry_eintr([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) != 0) return errno_err(errno);
    return {};
  }

 private:
  // Linux moves at most about 2 GiB per call; larger buffers go in pieces.
  static size_t clamp(size_t n) { return n > 0x7ffff000 ? 0x7ffff000 : n; }
  int fd_;
};

class PosixFs final : public Fs {
 public:
  IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path, OpenOptions o) override {
    int flags = O_CLOEXEC;
    if (o.read && o.write) {
      flags |= O_RDWR;
    } else if (o.write) {
      flags |= O_WRONLY;
    } else {
      flags |= O_RDONLY;
    }
    if (o.create_new) {
      flags |= O_CREAT | O_EXCL;
    } else if (o.create) {
      flags |= O_CREAT;
    }
    if (o.truncate) flags |= O_TRUNC;
    const int fd = retry_eintr([&] { return ::open(path.c_str(), flags, 0666); });
    if (fd < 0) return errno_err(errno);
    return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
  }

  IoResult<Metadata> stat(const std::filesystem::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno_err(errno);
    return Metadata{S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)};
  }

  IoResult<void> create_dir(const std::filesystem::path& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return errno_err(errno);
    return {};
  }

  IoResult<void> remove_dir(const std::filesystem::path& path) override {
    if (::rmdir(path.c_str()) != 0) return errno_err(errno);
    return {};
  }

  IoResult<void> remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return errno_err(errno);
    return {};
  }

  IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_err(errno);
    return {};
  }

  IoResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return errno_err(errno);
    std::vector<DirEntry> entries;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) break;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      }
      entries.push_back({std::string(name), is_dir});
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return errno_err(err);
    return entries;
  }

  IoResult<void> sync_dir(const std::filesystem::path& path) override {
    const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno_err(errno);
    const int rc = retry_eintr([&] { return ::fsync(fd); });
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder and say EINVAL; their entries
    // are as durable as they will ever be.
    if (rc != 0 && err != EINVAL) return errno_err(err);
    return {};
  }

  IoResult<std::filesystem::path> current_dir() override {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return errno_err(errno);
    return std::filesystem::path(buf);
  }
};

}  // namespace

std::shared_ptr<Fs> posix() {
  static const std::shared_ptr<Fs> instance = std::make_shared<PosixFs>();
  return instance;
}

}  // namespace vellum::fs

#include "shell/services/file_io.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mq::shell {
namespace {

std::string failure(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

base::Result<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::unexpected(failure(path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::unexpected(path.string() + ": not a regular file");
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return base::unexpected(failure(path, error));
    }
  }
  ::close(fd);
  return content;
}

base::Result<void, std::string> write_regular_file(const std::filesystem::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return base::unexpected(failure(path, errno));
  struct stat st {};
  std::string error;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path.string() + ": not a regular file";
  } else if (::ftruncate(fd, 0) != 0) {
    error = failure(path, errno);
  } else {
    for (std::size_t done = 0; done < content.size() && error.empty();) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        error = failure(path, errno);
      }
    }
  }
  if (::close(fd) != 0 && error.empty()) error = failure(path, errno);
  if (!error.empty()) return base::unexpected(error);
  return {};
}

std::string base64_encode(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

std::string base64_decode(std::string_view text) {
  const std::string terminated(text);
  gsize size = 0;
  guchar* bytes = g_base64_decode(terminated.c_str(), &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

}  // namespace mq::shell

/*
 * Turns single positioned calls on a File, which may move fewer bytes than asked, into
 * whole-buffer transfers by looping over the remainder. pread_exact is built on pread and only
 * turns a short count into an error.
 */
#include "vellum/fs/parallel_io.hpp"

namespace vellum::parallel_io {
namespace {

bool interrupted(const IoError& e) { return e.kind() == IoError::Kind::Interrupted; }

}  // namespace

fs::IoResult<void> pwrite_all(fs::File& file, Bytes data, uint64_t offset) {
  while (!data.empty()) {
    auto written = file.write_at(data, offset);
    if (!written) {
      // Neither data nor offset has changed, so the loop repeats the same write.
      if (interrupted(written.error())) continue;
      return fs::io_err(std::move(written).error());
    }
    // Zero progress would leave data unchanged and loop forever.
    if (*written == 0) return fs::io_err(IoError::custom(IoError::Kind::WriteZero, "failed to write whole buffer"));
    data = data.subspan(*written);
    offset += *written;
  }
  return {};
}

fs::IoResult<size_t> pread(fs::File& file, std::span<uint8_t> buf, uint64_t offset) {
  size_t filled = 0;
  while (filled < buf.size()) {
    auto got = file.read_at(buf.subspan(filled), offset + filled);
    if (!got) {
      if (interrupted(got.error())) continue;
      return fs::io_err(std::move(got).error());
    }
    // End of file gives a short count here, not an error.
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

fs::IoResult<void> pread_exact(fs::File& file, std::span<uint8_t> buf, uint64_t offset) {
  MQ_TRY(const size_t filled, pread(file, buf, offset));
  if (filled < buf.size()) {
    return fs::io_err(IoError::custom(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"));
  }
  return {};
}

}  // namespace vellum::parallel_io

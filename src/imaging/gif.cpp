/*
 * Writes a GIF through giflib, one full-screen frame at a time. open sends the screen description,
 * loop_forever and write_frame add blocks, and finish must end the sequence. giflib hands its
 * bytes to State::output, which gathers them in a buffer that flush writes to the file. Failure is
 * shared state too: once fail has marked the writer as spent, further calls return an error
 * without touching giflib.
 */
#include "imaging/gif.hpp"

#include <fmt/format.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mq::imaging {

// Lives on the heap because giflib keeps its address as UserData, which must stay valid when the
// GifWriter is moved.
struct GifWriter::State {
  platform::posix::UniqueFd file;
  GifFileType* gif = nullptr;
  std::vector<unsigned char> buffer;
  int write_errno = 0;  // the first failed write's reason
  bool failed = false;

  // Closing can still call output, so it happens in the destructor's body, while buffer and file
  // exist. Bytes then left in the buffer are dropped; finish is what flushes them.
  ~State() { close_gif(); }

  bool flush() {
    if (write_errno != 0) return false;
    if (!platform::posix::write_all(file.get(), buffer)) {
      write_errno = errno != 0 ? errno : EIO;
      return false;
    }
    buffer.clear();
    return true;
  }

  // Returning 0 tells giflib that the write failed. With 65000 bytes held, a block of 600 would
  // pass 65536, so the buffer is flushed first.
  static int output(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* self = static_cast<State*>(gif->UserData);
    if (self->buffer.size() + static_cast<std::size_t>(length) > kBuffer && !self->flush()) return 0;
    self->buffer.insert(self->buffer.end(), bytes, bytes + length);
    return length;
  }

  // giflib's failure (or the write under it) as text; the writer is spent.
  base::Unexpected<std::string> fail(int gif_error) {
    failed = true;
    if (write_errno != 0) return base::unexpected(std::string(std::strerror(write_errno)));
    const char* text = GifErrorString(gif_error);
    return base::unexpected(std::string(text != nullptr ? text : "unknown GIF error"));
  }
  base::Unexpected<std::string> fail() { return fail(gif != nullptr ? gif->Error : 0); }

  int close_gif() {
    int error = 0;
    if (gif != nullptr && EGifCloseFile(gif, &error) == GIF_OK) error = 0;
    gif = nullptr;
    return error;
  }

  static constexpr std::size_t kBuffer = 64 * 1024;
};

GifWriter::GifWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
GifWriter::~GifWriter() = default;

base::Result<GifWriter, std::string> GifWriter::open(platform::posix::UniqueFd file, std::uint32_t width,
                                                     std::uint32_t height) {
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
    return base::unexpected(fmt::format("a GIF screen cannot be {}x{}", width, height));
  }
  auto state = std::make_unique<State>();
  state->file = std::move(file);
  state->buffer.reserve(State::kBuffer);
  int error = 0;
  state->gif = EGifOpen(state.get(), &State::output, &error);
  if (state->gif == nullptr) return state->fail(error);
  // Must precede the screen description, which writes the header; true selects 89a, the version
  // with extension blocks.
  EGifSetGifVersion(state->gif, true);
  if (EGifPutScreenDesc(state->gif, static_cast<int>(width), static_cast<int>(height), 8, 0, nullptr) != GIF_OK) {
    return state->fail();
  }
  return GifWriter(std::move(state));
}

base::Result<void, std::string> GifWriter::loop_forever() {
  State& s = *state_;
  if (s.failed) return base::unexpected(std::string("the GIF writer failed earlier"));
  static constexpr GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kLoopForever[] = {0x01, 0x00, 0x00};
  if (EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(s.gif, sizeof kApplication, kApplication) != GIF_OK ||
      EGifPutExtensionBlock(s.gif, sizeof kLoopForever, kLoopForever) != GIF_OK ||
      EGifPutExtensionTrailer(s.gif) != GIF_OK) {
    return s.fail();
  }
  return {};
}

base::Result<void, std::string> GifWriter::write_frame(const IndexedImage& frame, std::uint16_t delay) {
  State& s = *state_;
  if (s.failed) return base::unexpected(std::string("the GIF writer failed earlier"));
  if (frame.width != static_cast<std::uint32_t>(s.gif->SWidth) ||
      frame.height != static_cast<std::uint32_t>(s.gif->SHeight) || frame.palette.empty() ||
      frame.palette.size() > 256) {
    s.failed = true;
    return base::unexpected(fmt::format("a {}x{} frame with {} colours does not fit the {}x{} screen", frame.width,
                                        frame.height, frame.palette.size(), s.gif->SWidth, s.gif->SHeight));
  }
  // Graphic control: no disposal given, no user input, no transparency.
  const GifByteType control[] = {0x00, static_cast<GifByteType>(delay & 0xFF), static_cast<GifByteType>(delay >> 8),
                                 0x00};
  // The delay counts hundredths of a second, low byte first: 300, or 0x012C, goes out as 0x2C
  // 0x01. The block applies to the image after it, hence its place here.
  if (EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control) != GIF_OK) return s.fail();

  // A GIF colour table holds a power of two of entries, from 2 to 256: 5 colours get 8, a single
  // one gets 2.
  int entries = 2;
  while (entries < static_cast<int>(frame.palette.size())) entries *= 2;
  ColorMapObject* table = GifMakeMapObject(entries, nullptr);
  if (table == nullptr) return s.fail(E_GIF_ERR_NOT_ENOUGH_MEM);
  for (std::size_t i = 0; i < frame.palette.size(); ++i) {
    table->Colors[i] = {frame.palette[i][0], frame.palette[i][1], frame.palette[i][2]};
  }
  const int placed = EGifPutImageDesc(s.gif, 0, 0, s.gif->SWidth, s.gif->SHeight, false, table);
  // giflib has made its own copy by now, so the table is freed before the check, on either
  // outcome.
  GifFreeMapObject(table);
  if (placed != GIF_OK) return s.fail();
  // giflib takes rows as writable memory but only reads them.
  auto* pixels = const_cast<GifPixelType*>(frame.indices.data());
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    if (EGifPutLine(s.gif, pixels + std::size_t{y} * frame.width, static_cast<int>(frame.width)) != GIF_OK) {
      return s.fail();
    }
  }
  return {};
}

base::Result<void, std::string> GifWriter::finish() {
  State& s = *state_;
  if (s.failed) return base::unexpected(std::string("the GIF writer failed earlier"));
  // Closing adds the GIF trailer to the buffer, so the flush must follow it. As flush also fails
  // after any earlier failed write, it catches one that happened during closing even if giflib
  // reported success.
  if (const int error = s.close_gif(); error != 0) return s.fail(error);
  if (!s.flush()) return s.fail(0);
  // Closed by hand so that a late write error reaches the caller; release keeps UniqueFd from
  // closing it again.
  if (::close(s.file.release()) != 0) return base::unexpected(std::string(std::strerror(errno)));
  s.failed = true;  // nothing more can be written
  return {};
}

}  // namespace mq::imaging

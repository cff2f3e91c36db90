// Animated GIF output through giflib, one frame at a time.
//
// The stream is GIF89a with a logical screen of the frames' size and no
// global colour table; `loop_forever` writes the looping application
// extension (21 FF 0B "NETSCAPE2.0" 03 01 00 00 00: repeat forever). Each
// frame is a graphic control block (its delay in hundredths of a second, no
// transparency), then the image at (0, 0) covering the whole screen with
// its own colour table, padded with black to a power of two (at least 2
// entries, as the format requires).
//
// Bytes go to the descriptor through a 64 KiB buffer. Errors are the
// underlying reason as text (the system's for writes, giflib's otherwise);
// after an error the writer accepts nothing more. The descriptor is closed
// by `finish` (whose close error counts) or when the writer goes.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/quantize.hpp"
#include "platform/posix/unique_fd.hpp"

namespace mq::imaging {

class GifWriter {
 public:
  // Starts the stream (header and screen descriptor) on `file`, whose
  // screen is width x height (each 1 to 65535).
  static base::Result<GifWriter, std::string> open(platform::posix::UniqueFd file, std::uint32_t width,
                                                   std::uint32_t height);
  GifWriter(GifWriter&&) noexcept;
  GifWriter& operator=(GifWriter&&) noexcept;
  ~GifWriter();

  base::Result<void, std::string> loop_forever();
  // `frame` must have the screen's size.
  base::Result<void, std::string> write_frame(const IndexedImage& frame, std::uint16_t delay_centiseconds);
  // The trailer, the last bytes, and the close.
  base::Result<void, std::string> finish();

 private:
  struct State;
  explicit GifWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mq::imaging

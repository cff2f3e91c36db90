#include "context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace mq::context {

const EmbeddedFile* EmbeddedAssets::find(std::string_view path) const {
  const auto it = std::lower_bound(files_.begin(), files_.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files_.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssets::read(std::string_view path) const {
  const EmbeddedFile* file = find(path);
  if (!file) return std::nullopt;
  return brotli_decompress(stored_bytes(*file), file->size);
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stored, std::uint64_t expected_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string out(static_cast<std::size_t>(expected_size), '\0');
  std::size_t avail_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  // Success means the stream ended exactly within the recorded size; wanting
  // more output means it is longer than recorded, more input that it was cut.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || avail_out != 0) return std::nullopt;
  return out;
}

}  // namespace mq::context

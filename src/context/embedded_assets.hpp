// The front end's files, compiled into the program.
//
// At build time every file of the front end's build output becomes one entry:
// its path (with a leading "/", "/" separators, compared byte for byte, so
// case matters) and its content compressed by itself as one brotli stream.
// The build tool (embed_assets) writes the entries sorted by path and the
// compressed bytes as one blob that the linker places in the program image
// (.incbin); the table refers to both in place and nothing is copied.
//
// Reading a file decompresses it afresh into a new buffer: nothing is cached.
// A stream that does not decompress to exactly the size the build recorded is
// treated as missing.
//
// Thread-safety: immutable; any number of threads may read at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mq::context {

struct EmbeddedFile {
  std::string_view path;     // "/index.html", "/assets/index-3f2a.js"
  std::uint64_t offset = 0;  // of the compressed bytes in the blob
  std::uint64_t stored_size = 0;
  std::uint64_t size = 0;  // after decompression
};

class EmbeddedAssets {
 public:
  // `files` sorted by path (bytewise), each naming bytes inside `blob`.
  EmbeddedAssets(std::span<const EmbeddedFile> files, const unsigned char* blob) : files_(files), blob_(blob) {}

  std::span<const EmbeddedFile> files() const { return files_; }
  const EmbeddedFile* find(std::string_view path) const;
  std::span<const unsigned char> stored_bytes(const EmbeddedFile& file) const {
    return {blob_ + file.offset, static_cast<std::size_t>(file.stored_size)};
  }

  // The decompressed content, or none when the path is not in the table or
  // its stream is damaged.
  std::optional<std::string> read(std::string_view path) const;

 private:
  std::span<const EmbeddedFile> files_;
  const unsigned char* blob_;
};

// Decompresses one brotli stream that must yield exactly `expected_size`
// bytes; none on a decoder error, a stream cut short, bytes after its end or
// another size.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stored, std::uint64_t expected_size);

// The front end the program was linked with. Defined by the generated code of
// exactly one embedded front end (mq_frontend_assets for the program,
// mq_fixture_assets for the tests); a program links one of them.
const EmbeddedAssets& embedded_frontend();

}  // namespace mq::context

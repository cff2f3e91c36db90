#include "context/embedded_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace mq::context {
namespace {

std::string compress(const std::string& content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(BrotliDecompress, ExactlyTheRecordedBytesOrNothing) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i * 7919 % 1000) + "\n";
  const std::string stored = compress(content);
  EXPECT_EQ(brotli_decompress(bytes(stored), content.size()), content);
  EXPECT_EQ(brotli_decompress(bytes(compress("")), 0), "");

  EXPECT_EQ(brotli_decompress(bytes(stored.substr(0, stored.size() / 2)), content.size()), std::nullopt);  // cut
  EXPECT_EQ(brotli_decompress(bytes(stored + "junk"), content.size()), std::nullopt);  // bytes after the end
  EXPECT_EQ(brotli_decompress(bytes(stored), content.size() - 1), std::nullopt);       // longer than recorded
  EXPECT_EQ(brotli_decompress(bytes(stored), content.size() + 1), std::nullopt);       // shorter than recorded
  std::string flipped = stored;
  flipped[flipped.size() / 3] = static_cast<char>(flipped[flipped.size() / 3] ^ 0x5a);
  EXPECT_NE(brotli_decompress(bytes(flipped), content.size()), content);
  EXPECT_EQ(brotli_decompress(bytes("not brotli at all"), 17), std::nullopt);
}

TEST(EmbeddedAssets, FindsPathsByExactBytes) {
  const std::string a = compress("A"), b = compress("BB");
  const std::string blob = a + b;
  const EmbeddedFile files[] = {{"/a.txt", 0, a.size(), 1}, {"/b.txt", a.size(), b.size(), 2}};
  const EmbeddedAssets assets(files, reinterpret_cast<const unsigned char*>(blob.data()));
  EXPECT_EQ(assets.read("/a.txt"), "A");
  EXPECT_EQ(assets.read("/b.txt"), "BB");
  for (const char* missing : {"/A.txt", "a.txt", "/a.txt/", "/c.txt", "", "/"}) {
    EXPECT_EQ(assets.find(missing), nullptr) << missing;
  }
}

}  // namespace
}  // namespace mq::context

// Reading and writing whole files for the pages' commands: regular files
// only (a FIFO or a device would never end), opened without blocking.
//
// Thread-safety: plain functions; they block, so workers call them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::shell {

// The content, or "<path>: <reason>".
base::Result<std::string, std::string> read_regular_file(const std::filesystem::path& path);
base::Result<void, std::string> write_regular_file(const std::filesystem::path& path, std::string_view content);

std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);

}  // namespace mq::shell

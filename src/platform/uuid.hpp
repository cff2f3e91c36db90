// Version 4 UUIDs, the program's record keys and temporary file names.
//
// Thread-safety: callable from any thread.
#pragma once

#include <string>

namespace mq::platform {

// A new version 4 UUID, lower case and hyphenated (36 characters), drawn from
// the operating system's cryptographic random source.
std::string new_uuid_v4();

}  // namespace mq::platform

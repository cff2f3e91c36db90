// Where the program keeps its files.
//
// Thread-safety: reads the environment only; safe from any thread as long as
// nothing changes the environment meanwhile.
#pragma once

#include <filesystem>

namespace mq::paths {

// The user's configuration folder of the program: $XDG_CONFIG_HOME/mirabelquill
// when XDG_CONFIG_HOME is an absolute path, else ~/.config/mirabelquill. Not
// created here.
std::filesystem::path config_dir();

}  // namespace mq::paths

// The search path of script interpreters: the folders where language tools
// are commonly installed, which a desktop session's PATH often lacks, ahead
// of PATH itself. Interpreters are looked up in it and children run with it
// as their PATH.
//
// In order: /usr/local/bin; Homebrew on Linux (/home/linuxbrew/.linuxbrew/bin)
// and the user's own ~/.local/bin; Homebrew's Node.js; the version managers
// ~/.volta/bin, ~/.rbenv/shims, ~/.pyenv/shims; ~/.cargo/bin; ~/go/bin and
// /usr/local/go/bin; then the bin folder of every Node.js that nvm installed
// under ~/.nvm/versions/node (in the order the folder lists them, only those
// that exist); then PATH when it is not empty. Folders are joined with ':'.
//
// Thread-safety: extended_path() is built once under a one-time guard (a
// thread asking during the build waits for it) and never changes after.
#pragma once

#include <string>
#include <string_view>

namespace mq::expansion {

// The search path for these values of PATH and HOME (each empty when unset).
std::string build_extended_path(std::string_view path, std::string_view home);

// The process's search path, from PATH and HOME as they were at the first
// call (a variable that is not valid UTF-8 counts as unset).
const std::string& extended_path();

}  // namespace mq::expansion

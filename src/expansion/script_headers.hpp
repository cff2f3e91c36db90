// Script headers: the lines put in front of a snippet's script that give it
// the clipboard and selection texts, written in the script's own language.
//
// Every built-in header defines these variables (Lua's lacks the first two):
//   MIRABELQUILL_CLIPBOARD_RAW  the clipboard text in Base64
//   MIRABELQUILL_CLIPBOARD      the same, decoded by the script itself
//   CLIPBOARD, SELECTION        the texts as escaped string literals
// An absent text counts as empty. The escaping keeps any text a literal of
// its language: nothing in the clipboard can end the string or be
// interpolated.
//
// A built-in wrapper writes its header, the code and a line feed. A custom
// runtime's own template replaces "{clipboard}", "{clipboard_base64}",
// "{selection}" and "{code}", in that order, each on the result of the one
// before, and adds nothing; without a template, the runtime ids "ruby",
// "php", "perl" and "lua" (compared exactly) get a built-in header and any
// other id gets the code alone.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "expansion/placeholders.hpp"
#include "records/settings.hpp"

namespace mq::expansion {

// Backslash, double quote, line feed, carriage return and tab as the
// backslash escapes of a C-like double-quoted string.
std::string escape_double_quoted(std::string_view text);
// PowerShell's double-quoted string: backtick escapes for the backtick, the
// double quote, '$', line feed, carriage return and tab, and a backtick
// before the typographic quotes U+201C, U+201D and U+201E.
std::string escape_powershell(std::string_view text);
// A POSIX shell single-quoted string: each ' becomes '\''.
std::string escape_single_quoted(std::string_view text);

std::string wrap_python(std::string_view code, const PlaceholderContext& context);
std::string wrap_javascript(std::string_view code, const PlaceholderContext& context);
std::string wrap_powershell(std::string_view code, const PlaceholderContext& context);
std::string wrap_shell(std::string_view code, const PlaceholderContext& context);
std::string wrap_custom_runtime(std::string_view code, const PlaceholderContext& context,
                                const records::CustomRuntime& runtime);

}  // namespace mq::expansion

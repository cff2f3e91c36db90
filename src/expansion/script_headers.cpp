#include "expansion/script_headers.hpp"

namespace mq::expansion {
namespace {

std::string_view clipboard_of(const PlaceholderContext& c) {
  return c.clipboard ? std::string_view(*c.clipboard) : std::string_view();
}
std::string_view selection_of(const PlaceholderContext& c) {
  return c.selection ? std::string_view(*c.selection) : std::string_view();
}

// Double-quoted escaping plus a backslash before each character of
// `interpolating` (which the double-quoted escapes never produce).
std::string escape_interpolating(std::string_view text, std::string_view interpolating) {
  const std::string escaped = escape_double_quoted(text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (interpolating.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The lines of a header, each followed by a line feed, then the code and a
// line feed.
std::string lines_then_code(std::initializer_list<std::string_view> lines, std::string_view code) {
  std::string out;
  for (std::string_view line : lines) {
    out += line;
    out += '\n';
  }
  out += code;
  out += '\n';
  return out;
}

std::string quoted(std::string_view open, std::string_view value, std::string_view close) {
  std::string out(open);
  out += value;
  out += close;
  return out;
}

}  // namespace

std::string escape_double_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_powershell(std::string_view text) {
  static constexpr std::string_view kTypographicQuotes[] = {"\u201C", "\u201D", "\u201E"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '`': out += "``"; continue;
      case '"': out += "`\""; continue;
      case '$': out += "`$"; continue;
      case '\n': out += "`n"; continue;
      case '\r': out += "`r"; continue;
      case '\t': out += "`t"; continue;
      default: break;
    }
    for (std::string_view q : kTypographicQuotes) {
      if (text.substr(i).starts_with(q)) {
        out += '`';
        break;
      }
    }
    out += c;
  }
  return out;
}

std::string escape_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

std::string wrap_python(std::string_view code, const PlaceholderContext& context) {
  return lines_then_code(
      {
          "import base64",
          quoted("MIRABELQUILL_CLIPBOARD_RAW = \"", encode_optional_base64(context.clipboard), "\""),
          "MIRABELQUILL_CLIPBOARD = base64.b64decode(MIRABELQUILL_CLIPBOARD_RAW).decode('utf-8')",
          quoted("CLIPBOARD = \"", escape_double_quoted(clipboard_of(context)), "\""),
          quoted("SELECTION = \"", escape_double_quoted(selection_of(context)), "\""),
      },
      code);
}

std::string wrap_javascript(std::string_view code, const PlaceholderContext& context) {
  return lines_then_code(
      {
          quoted("const MIRABELQUILL_CLIPBOARD_RAW = \"", encode_optional_base64(context.clipboard), "\";"),
          "const MIRABELQUILL_CLIPBOARD = Buffer.from(MIRABELQUILL_CLIPBOARD_RAW, 'base64').toString('utf-8');",
          quoted("const CLIPBOARD = \"", escape_double_quoted(clipboard_of(context)), "\";"),
          quoted("const SELECTION = \"", escape_double_quoted(selection_of(context)), "\";"),
      },
      code);
}

std::string wrap_powershell(std::string_view code, const PlaceholderContext& context) {
  return lines_then_code(
      {
          quoted("$MIRABELQUILL_CLIPBOARD_RAW = \"", encode_optional_base64(context.clipboard), "\""),
          "$MIRABELQUILL_CLIPBOARD = "
          "[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String($MIRABELQUILL_CLIPBOARD_RAW))",
          quoted("$CLIPBOARD = \"", escape_powershell(clipboard_of(context)), "\""),
          quoted("$SELECTION = \"", escape_powershell(selection_of(context)), "\""),
      },
      code);
}

std::string wrap_shell(std::string_view code, const PlaceholderContext& context) {
  const std::string clipboard = escape_single_quoted(clipboard_of(context));
  return lines_then_code(
      {
          "#!/bin/sh",
          quoted("MIRABELQUILL_CLIPBOARD_RAW='", encode_optional_base64(context.clipboard), "'"),
          quoted("MIRABELQUILL_CLIPBOARD=$(echo \"$MIRABELQUILL_CLIPBOARD_RAW\" | base64 -d 2>/dev/null || "
                 "echo \"$MIRABELQUILL_CLIPBOARD_RAW\" | base64 -D 2>/dev/null || echo '",
                 clipboard, "')"),
          quoted("CLIPBOARD='", clipboard, "'"),
          quoted("SELECTION='", escape_single_quoted(selection_of(context)), "'"),
      },
      code);
}

std::string wrap_custom_runtime(std::string_view code, const PlaceholderContext& context,
                                const records::CustomRuntime& runtime) {
  if (runtime.wrapper_template) {
    std::string out = replace_all(*runtime.wrapper_template, "{clipboard}", escape_double_quoted(clipboard_of(context)));
    out = replace_all(out, "{clipboard_base64}", encode_optional_base64(context.clipboard));
    out = replace_all(out, "{selection}", escape_double_quoted(selection_of(context)));
    return replace_all(out, "{code}", code);
  }
  const std::string base64 = encode_optional_base64(context.clipboard);
  if (runtime.id == "ruby") {
    return lines_then_code(
        {
            quoted("MIRABELQUILL_CLIPBOARD_RAW = \"", base64, "\""),
            "require 'base64'",
            "MIRABELQUILL_CLIPBOARD = Base64.decode64(MIRABELQUILL_CLIPBOARD_RAW)",
            quoted("CLIPBOARD = \"", escape_interpolating(clipboard_of(context), "#"), "\""),
            quoted("SELECTION = \"", escape_interpolating(selection_of(context), "#"), "\""),
        },
        code);
  }
  if (runtime.id == "php") {
    return lines_then_code(
        {
            "<?php",
            quoted("$MIRABELQUILL_CLIPBOARD_RAW = \"", base64, "\";"),
            "$MIRABELQUILL_CLIPBOARD = base64_decode($MIRABELQUILL_CLIPBOARD_RAW);",
            quoted("$CLIPBOARD = \"", escape_interpolating(clipboard_of(context), "$"), "\";"),
            quoted("$SELECTION = \"", escape_interpolating(selection_of(context), "$"), "\";"),
            "?>",
        },
        code);
  }
  if (runtime.id == "perl") {
    return lines_then_code(
        {
            "use MIME::Base64;",
            quoted("my $MIRABELQUILL_CLIPBOARD_RAW = \"", base64, "\";"),
            "my $MIRABELQUILL_CLIPBOARD = decode_base64($MIRABELQUILL_CLIPBOARD_RAW);",
            quoted("my $CLIPBOARD = \"", escape_interpolating(clipboard_of(context), "$@"), "\";"),
            quoted("my $SELECTION = \"", escape_interpolating(selection_of(context), "$@"), "\";"),
        },
        code);
  }
  if (runtime.id == "lua") {
    return lines_then_code(
        {
            "-- Note: Lua doesn't have built-in base64, using simple variable injection",
            quoted("CLIPBOARD = \"", escape_double_quoted(clipboard_of(context)), "\""),
            quoted("SELECTION = \"", escape_double_quoted(selection_of(context)), "\""),
        },
        code);
  }
  return std::string(code);
}

}  // namespace mq::expansion

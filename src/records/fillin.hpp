// Records of fill-in forms: the tokens the expansion engine finds in a
// snippet's content, sent to the fill-in window in a request and read back,
// values filled in, from the submit commands' `variables` argument.
//
// Member names are camelCase. Every absent optional member is written as
// null; none is left out.
//
// Thread-safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/kit.hpp"

namespace mq::records {

// The kind of a fill-in token.
enum class FillInType { Text, Area, Note, Check, Menu, Date, Clavier, Cursor, Clipboard, Snippet };
constexpr std::array<std::string_view, 10> json_spellings(FillInType) {
  return {"text", "area", "note", "check", "menu", "date", "clavier", "cursor", "clipboard", "snippet"};
}

// One token of the content, with its parameters. Positions are as the parser
// sets them; `value` is what the user entered.
struct FillInVariable {
  FillInType var_type = FillInType::Text;
  std::string raw;  // the whole token as it stands in the content
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t row = 0;
  std::uint64_t col_start = 0;
  std::uint64_t col_end = 0;
  std::string name;  // the input's label
  std::optional<std::string> default_value;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> rows;
  std::optional<bool> is_check;
  std::optional<std::vector<std::string>> options;  // a menu's choices
  std::optional<std::string> info;                  // used when a check box is checked
  std::optional<std::string> format;                // date tokens
  std::optional<std::string> lang;                  // date tokens
  std::optional<std::int32_t> calc;                 // date tokens
  std::optional<std::string> key;                   // a clavier token's key
  std::optional<std::vector<std::string>> modifiers;
  std::optional<std::string> value;

  static const RecordDef& json_def();
  friend bool operator==(const FillInVariable&, const FillInVariable&) = default;
};

// The payload of "fillin-request" and "fillin-request-copy-only".
struct FillInRequest {
  std::string request_id;  // UUID v4, echoed back by the submit and cancel commands
  std::string content;
  std::string env;
  std::vector<FillInVariable> variables;  // in content order

  static const RecordDef& json_def();
  friend bool operator==(const FillInRequest&, const FillInRequest&) = default;
};

}  // namespace mq::records

/*
 * Checks that the slot is empty at first and then keeps just the newest expansion, and that the
 * command returns it as JSON text.
 */
#include "hotkey/last_expanded.hpp"

#include <gtest/gtest.h>

#include "commands/usage.hpp"

namespace mq::hotkey {
namespace {

TEST(LastExpandedTest, EmptyUntilTheFirstExpansionThenTheLatestWholeRecord) {
  const records::CommandArgs no_args{records::Value::parse("{}")};
  LastExpandedSlot slot;
  EXPECT_FALSE(slot.get_last_expanded_record());
  // An empty slot is a successful answer holding the text null, not an error.
  EXPECT_EQ(commands::get_last_expanded(slot, no_args).value(), "null");

  slot.set_last_expanded({"snippet_id_1", "file_id_1", "sig", "first"});
  // Every field differs from the first record, so a partial overwrite would show; the quotes test
  // JSON escaping.
  slot.set_last_expanded({"snippet_id_2", "file_id_2", "addr", "Main St. \"2\""});
  EXPECT_EQ(slot.get_last_expanded_record(), (LastExpanded{"snippet_id_2", "file_id_2", "addr", "Main St. \"2\""}));
  EXPECT_EQ(commands::get_last_expanded(slot, no_args).value(),
            R"({"snippetKey":"snippet_id_2","fileKey":"file_id_2","abbr":"addr","content":"Main St. \"2\""})");
}

}  // namespace
}  // namespace mq::hotkey

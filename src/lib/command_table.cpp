/*
 * Rows are heap objects owned by a vector, with a hash index of pointers into them, so a row's
 * address holds while later ones are added.
 */
#include "lib/command_table.hpp"

#include <stdexcept>

namespace mq::lib {

std::string_view state_param_name(StateParam param) {
  switch (param) {
    case StateParam::Db: return "db";
    case StateParam::App: return "app";
    case StateParam::State: return "state";
  }
  return "?";
}

void CommandTable::add(CommandSpec spec) {
  // Checked before anything is stored, so a refused row leaves the table unchanged.
  if (by_name_.contains(spec.name)) throw std::logic_error("command registered twice: " + std::string(spec.name));
  rows_.push_back(std::make_unique<CommandSpec>(std::move(spec)));
  by_name_.emplace(rows_.back()->name, rows_.back().get());
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

}  // namespace mq::lib

// The structure walk of tree_check.hpp for GoogleTest tests: every problem
// it finds is a test failure.
#pragma once

#include <gtest/gtest.h>

#include "tree_check.hpp"

namespace vellum::testing {

inline Walk walk_tree(TreeInner& tree) {
  std::vector<std::string> problems;
  Walk walk = check_tree(tree, problems);
  for (const auto& problem : problems) ADD_FAILURE() << problem;
  return walk;
}

}  // namespace vellum::testing

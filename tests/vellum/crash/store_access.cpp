// Reaching the store: opening it with the settings of a StoreSetup, and the
// tree behind a public handle for the structure walk.
#include "crash/suite.hpp"

#include <fmt/format.h>

#include "tree_check.hpp"
#include "vellum/tree_backend.hpp"

namespace vellum::crash {

StoreConfig StoreSetup::config() const {
  StoreConfig config;
  auto& settings = config.edit();
  settings.path = path;
  if (fs) settings.fs = fs;
  settings.segment_size = segment_size;
  settings.cache_capacity = cache_capacity;
  settings.flush_every_ms = flush_every_ms;
  return config;
}

namespace {

// The tree behind a public handle; a pointer to the protected member taken
// through a derived class reaches it on any Tree.
struct BackendOf : Tree {
  static TreeInner* of(const Tree& tree) {
    constexpr auto member = &BackendOf::backend_;
    auto* backend = dynamic_cast<TreeBackend*>((tree.*member).get());
    return backend ? &backend->tree() : nullptr;
  }
};

}  // namespace

void check_structure(Db& db, StoreContents& contents) {
  TreeInner* tree = BackendOf::of(db);
  if (!tree) {
    contents.problems.push_back("the store has no tree to walk");
    return;
  }
  std::vector<std::string> problems;
  const testing::Walk walk = testing::check_tree(*tree, problems);
  for (auto& p : problems) {
    (p.starts_with("page ") && p.find("could not be read") != std::string::npos ? contents.errors : contents.problems)
        .push_back("structure: " + p);
  }
  if (problems.empty()) {
    std::map<std::string, std::string> walked(walk.entries.begin(), walk.entries.end());
    if (walked != contents.entries) {
      contents.problems.push_back(fmt::format("structure: the walk found {} entries where the scan found {}",
                                              walked.size(), contents.entries.size()));
    }
  }
}

}  // namespace vellum::crash

// TreeBackend: a tree of the open store behind the public Tree handle.
//
// The public operations map onto TreeInner's (which pin an epoch guard,
// pass the admission gate and retry lost races); flush makes everything
// reserved so far durable. The handle's last release flushes until a flush
// finds nothing left, logging (not returning) a failure, and then lets go of
// the tree and of its Context.
//
// Log target: vellum::tree.
//
// Thread-safety: as vellum::Tree.
#pragma once

#include <memory>

#include "vellum/context.hpp"
#include "vellum/tree.hpp"
#include "vellum/vellum.hpp"

namespace vellum {

class TreeBackend final : public Tree::Backend {
 public:
  TreeBackend(Context context, std::shared_ptr<TreeInner> tree)
      : context_(std::move(context)), tree_(std::move(tree)) {}
  ~TreeBackend() override;

  StoreResult<std::optional<IVec>> insert(Bytes key, IVec value) override { return tree_->insert(key, std::move(value)); }
  StoreResult<std::optional<IVec>> get(Bytes key) override { return tree_->get(key); }
  StoreResult<std::optional<IVec>> remove(Bytes key) override { return tree_->remove(key); }
  Iter scan_prefix(Bytes prefix, std::shared_ptr<Backend> self) override;
  StoreResult<uint64_t> flush() override;

  TreeInner& tree() const { return *tree_; }
  const Context& context() const { return context_; }

 private:
  // Released after the tree, whose pages live in the context's page cache.
  Context context_;
  std::shared_ptr<TreeInner> tree_;
};

}  // namespace vellum

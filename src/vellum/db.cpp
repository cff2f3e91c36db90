// Opening a store folder, and the parts that close it again.
#include <map>
#include <shared_mutex>

#include "base/log.hpp"
#include "vellum/context.hpp"
#include "vellum/tree_backend.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

constexpr std::string_view kContextTarget = "vellum::context";

constexpr std::string_view kDefaultTree = "__vellum__default";

// The flusher's view of the page cache.
class CacheFlushTarget final : public FlushTarget {
 public:
  explicit CacheFlushTarget(std::shared_ptr<PageCache> cache) : cache_(std::move(cache)) {}
  StoreResult<uint64_t> roll_iobuf() override { return cache_->log().roll_iobuf(); }
  StoreResult<bool> attempt_gc() override { return cache_->attempt_gc(); }
  fs::IoResult<void> sync() override { return cache_->config().file->sync(); }
  void fail(StoreError error) override { cache_->log().iobufs().fail(std::move(error)); }

 private:
  std::shared_ptr<PageCache> cache_;
};

// One tree handle for every name in META. The program never looks a tree up
// by name; the map exists so that every tree of the folder has a handle.
struct Tenants {
  std::shared_mutex mutex;
  std::map<IVec, Tree> trees;
};

// What a Db keeps beside its default tree.
struct Store {
  Context context;
  std::shared_ptr<Tenants> tenants;
};

StoreResult<Db> start_inner(const StoreConfig& settings, std::shared_ptr<fs::File> file,
                            std::shared_ptr<FileClosing> file_closing) {
  MQ_TRACE(kContextTarget, "starting context");
  RunningConfig config{settings, std::move(file)};
  MQ_TRY(std::shared_ptr<PageCache> cache, PageCache::start(config));

  Context context{.file_closing = std::move(file_closing),
                  .page_cache = cache,
                  .flusher = std::make_shared<FlusherSlot>(),
                  .config = std::move(config)};
  if (const auto period = settings->flush_every_ms) {
    MQ_TRY(auto flusher, Flusher::start("log flusher", std::make_shared<CacheFlushTarget>(cache), *period));
    std::lock_guard lock(context.flusher->mutex);
    context.flusher->flusher = std::move(flusher);
  }

  const auto guard = ebr::pin();
  MQ_TRY(std::shared_ptr<TreeInner> default_inner, TreeInner::open(cache, IVec(kDefaultTree), guard));
  auto default_tree = std::make_shared<TreeBackend>(context, std::move(default_inner));

  auto tenants = std::make_shared<Tenants>();
  {
    std::unique_lock lock(tenants->mutex);
    MQ_TRY(const PageView meta, cache->get_meta(guard));
    for (const auto& [name, root] : meta.as_meta().inner) {
      tenants->trees.emplace(name, Tree(std::make_shared<TreeBackend>(context, std::make_shared<TreeInner>(name, cache, root))));
    }
  }
  auto store = std::make_shared<const Store>(Store{std::move(context), std::move(tenants)});
  return Db(std::move(default_tree), std::move(store));
}

}  // namespace

// ---- opening

StoreResult<Db> StoreConfig::open() const {
  MQ_TRY_VOID(validate());
  MQ_TRY(std::shared_ptr<fs::File> opened, open_file());

  // Every part of the store shares the file; its deleter reports when the
  // last one has let go, which closes it and releases its lock.
  auto closed = std::make_shared<std::promise<void>>();
  std::shared_future<void> closed_future = closed->get_future().share();
  fs::File* raw = opened.get();
  std::shared_ptr<fs::File> file(raw, [owner = std::move(opened), closed](fs::File*) mutable {
    owner.reset();
    closed->set_value();
  });

  auto file_closing = std::make_shared<FileClosing>(closed_future);
  auto db = start_inner(*this, std::move(file), std::move(file_closing));
  return db;
}

StoreResult<Db> Db::open(const std::filesystem::path& path) {
  StoreConfig config;
  config.edit().path = path;
  return config.open();
}

}  // namespace vellum

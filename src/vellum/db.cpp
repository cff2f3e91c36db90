#include "vellum/memory/memory_store.hpp"
#include "vellum/vellum.hpp"

namespace vellum {

// Until the log-structured store lands, a store lives in memory only.
StoreResult<Db> Db::open(const std::filesystem::path&) { return memory::open(); }

}  // namespace vellum

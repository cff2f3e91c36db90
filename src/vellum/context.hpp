// Context: the shared parts of an open store, held by every tree handle.
//
// Copying a Context copies its handles. The last holder of each part does
// that part's shutdown, and the members are released in this order:
// settings, then the flusher slot (which stops and joins the flusher, whose
// thread holds a page-cache handle of its own), then the page cache (whose
// log flushes and syncs what is left), then the wait for the data file:
// the last Context to go returns only once the data file is closed and its
// lock released, so that the folder can be opened again at once. (IO jobs
// that finish a buffer write may hold the file a moment longer than the
// log.)
//
// Thread-safety: the parts are shared handles, each safe to use from any
// thread; the flusher slot has its own mutex.
#pragma once

#include <future>
#include <memory>
#include <mutex>

#include "vellum/config.hpp"
#include "vellum/flusher.hpp"
#include "vellum/pagecache/pagecache.hpp"

namespace vellum {

struct FlusherSlot {
  std::mutex mutex;
  std::unique_ptr<Flusher> flusher;  // none when the store runs without one

  // Stops and joins the flusher.
  ~FlusherSlot();
};

// Waits, when it goes, until the data file that `closed` reports on is
// closed.
class FileClosing {
 public:
  explicit FileClosing(std::shared_future<void> closed) : closed_(std::move(closed)) {}
  ~FileClosing();
  FileClosing(const FileClosing&) = delete;
  FileClosing& operator=(const FileClosing&) = delete;

 private:
  std::shared_future<void> closed_;
};

struct Context {
  // Declared in the reverse of their release order.
  std::shared_ptr<FileClosing> file_closing;
  std::shared_ptr<PageCache> page_cache;
  std::shared_ptr<FlusherSlot> flusher;
  RunningConfig config;
};

}  // namespace vellum

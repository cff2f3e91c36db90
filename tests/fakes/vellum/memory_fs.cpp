/*
 * Keeps the tree as a flat map from absolute path keys to inode ids, with the inodes in a table of
 * their own, so an open file goes on working after its name is moved or removed. File and path
 * operations lock the one State mutex and consult check_fault before their own checks. Changes go
 * to the live view at once and are also queued as a DataOp on the inode or a NameOp on the parent
 * folder. Syncing brings the durable view up to date and empties the queue. crash_image replays a
 * chosen part of the queues over the durable view into a new State.
 */
#include "fakes/vellum/memory_fs.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>

namespace vellum::fs {
namespace {

using InodeId = uint64_t;
constexpr uint64_t kSector = 512;

// A change to a file's bytes that is not yet stable.
struct DataOp {
  enum class Kind { Write, SetLen } kind;
  uint64_t offset;  // the new length for SetLen
  std::vector<uint8_t> bytes;
};

// A change to a folder's entries that is not yet stable. A rename within one
// folder is one change; across folders it is an unlink and a link.
struct NameOp {
  enum class Kind { Link, Unlink, Rename } kind;
  std::string name;  // the path linked or unlinked; the source of a rename
  std::string to;    // the target of a rename
  // Lets a replay check that a name still means this inode before removing it.
  InodeId inode;
};

// Replaying pending over durable gives data; each change must keep this true. For a folder only
// is_dir matters, as its entries live in the State maps.
struct Inode {
  bool is_dir = false;
  std::vector<uint8_t> data = {};     // what the process sees
  std::vector<uint8_t> durable = {};  // what stable storage holds
  std::vector<DataOp> pending = {};   // from `durable` to `data`, in order
  uint64_t lock_owner = 0;       // the File holding the lock, 0 for none
};

void apply_data(std::vector<uint8_t>& bytes, const DataOp& op) {
  if (op.kind == DataOp::Kind::SetLen) {
    // Growing fills with zeros, shrinking cuts the tail.
    bytes.resize(op.offset);
    return;
  }
  // A write past the end zero-fills the gap: 2 bytes at offset 5 of a 3-byte file give 7 bytes,
  // with bytes 3 and 4 zero. A crash replay that lost an earlier write leaves the same kind of
  // gap.
  if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
  std::copy(op.bytes.begin(), op.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(op.offset));
}

// Must cope with earlier changes missing, because a crash replay skips some of them.
void apply_name(std::map<std::string, InodeId>& names, const NameOp& op) {
  auto unlink = [&](const std::string& name) {
    auto it = names.find(name);
    // Say durable "/a" is inode 1, a rename of inode 2 onto "/a" was lost, and the later unlink of
    // inode 2 is replayed. Without the id check that unlink would remove inode 1's entry.
    if (it != names.end() && it->second == op.inode) names.erase(it);
  };
  switch (op.kind) {
    case NameOp::Kind::Link: names[op.name] = op.inode; break;
    case NameOp::Kind::Unlink: unlink(op.name); break;
    case NameOp::Kind::Rename:
      unlink(op.name);
      names[op.to] = op.inode;
      break;
  }
}

// Expects a key from State::key, which always holds a slash. "/a/b" gives "/a", while "/a" and "/"
// both give "/".
std::string parent_of(const std::string& key) {
  const auto slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

// The parent's key followed by "/", the prefix of every child's key.
std::string child_prefix(const std::string& dir) { return dir == "/" ? "/" : dir + "/"; }

}  // namespace

// Shared by the MemoryFs and its open Files. The helper methods do not lock, so their callers must
// hold mutex.
struct MemoryFs::State {
  std::mutex mutex;
  // Entries are never erased, even when the last name goes, so ids held by open files and queued
  // changes stay valid.
  std::map<InodeId, Inode> inodes;
  InodeId next_inode = 1;
  // Starts at 1 because a lock_owner of 0 means unlocked.
  uint64_t next_handle = 1;
  std::map<std::string, InodeId> names;          // key: normalised absolute path
  std::map<std::string, InodeId> durable_names;  // as stable storage holds them
  std::map<std::string, std::vector<NameOp>> pending_names;  // by folder
  std::vector<Fault> faults;
  size_t max_transfer = 0;

  static std::string key(const std::filesystem::path& path) {
    // Joining to "/" makes relative paths absolute and leaves absolute ones alone. "a/../b/"
    // becomes "/b/" and, after the loop, "/b", so that each spelling finds the same map entry.
    auto normal = (std::filesystem::path("/") / path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
  }

  // The errno of the first matching fault (0: move no bytes), consuming one
  // of its calls; nothing when no fault matches.
  std::optional<int> check_fault(Op op, const std::string& path, const std::string& other = {}) {
    // Faults are tried in the order they were injected, and the first one ready to fire decides
    // the result.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->op != op) continue;
      const auto& want = it->path_contains;
      if (!want.empty() && path.find(want) == std::string::npos &&
          (other.empty() || other.find(want) == std::string::npos)) {
        continue;
      }
      // A skipped call still goes on to later faults, so one call can use up a skip of several.
      // With skip 2 and times 1, the third matching call fails and the fault is then gone.
      if (it->skip > 0) {
        --it->skip;
        continue;
      }
      // Copied first, as the erase below may destroy the fault.
      const int error = it->error;
      if (it->times != UINT32_MAX && --it->times == 0) faults.erase(it);
      return error;
    }
    return std::nullopt;
  }

  // The root has no entry in names, so it is answered separately.
  Inode* find(const std::string& key) {
    if (key == "/") return &root;
    auto it = names.find(key);
    return it == names.end() ? nullptr : &inodes.at(it->second);
  }

  // ENOENT or ENOTDIR when the folder that would hold `key` is missing.
  int parent_error(const std::string& key) {
    const Inode* parent = find(parent_of(key));
    if (parent == nullptr) return ENOENT;
    return parent->is_dir ? 0 : ENOTDIR;
  }

  // The caller has checked that the key is free and its parent is a folder. durable_names is left
  // alone until sync_dir replays the link.
  InodeId link_new(const std::string& key, bool is_dir) {
    const InodeId id = next_inode++;
    inodes[id].is_dir = is_dir;
    names[key] = id;
    pending_names[parent_of(key)].push_back({NameOp::Kind::Link, key, {}, id});
    return id;
  }

  bool has_children(const std::string& dir) const {
    const auto prefix = child_prefix(dir);
    // Keys are sorted, so if any child exists the first key at or after the prefix is one. The
    // trailing slash keeps "/ab" from counting as a child of "/a".
    auto it = names.lower_bound(prefix);
    return it != names.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  }

  // Kept outside inodes and names, so no removal or crash can lose it.
  Inode root{.is_dir = true};
};

namespace {

// Works through the inode id. path_ serves only fault matching and remains the name used at
// opening, even after a rename.
class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFs::State> state, InodeId inode, std::string path, OpenOptions options,
             uint64_t handle)
      : state_(std::move(state)), inode_(inode), path_(std::move(path)), options_(options), handle_(handle) {}

  ~MemoryFile() override {
    std::lock_guard lock(state_->mutex);
    auto& node = state_->inodes.at(inode_);
    // Closing gives up only a lock this handle holds, not one held by another File on the same
    // inode.
    if (node.lock_owner == handle_) node.lock_owner = 0;
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  IoResult<size_t> read_at(std::span<uint8_t> buf, uint64_t offset) override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->check_fault(MemoryFs::Op::Read, path_)) {
      if (*e == 0) return size_t{0};
      return errno_err(*e);
    }
    if (!options_.read) return errno_err(EBADF);
    const auto& data = node().data;
    // Reading at or past the end is end of file, not an error.
    if (offset >= data.size()) return size_t{0};
    const size_t n = limit(std::min<uint64_t>(buf.size(), data.size() - offset));
    std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), n, buf.begin());
    return n;
  }

  IoResult<size_t> write_at(Bytes bytes, uint64_t offset) override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->check_fault(MemoryFs::Op::Write, path_)) {
      if (*e == 0) return size_t{0};
      return errno_err(*e);
    }
    if (!options_.write) return errno_err(EBADF);
    const size_t n = limit(bytes.size());
    // Only the n accepted bytes are applied and queued, so a short write leaves the rest to the
    // caller.
    change({DataOp::Kind::Write, offset, {bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)}});
    return n;
  }

  IoResult<uint64_t> size() override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->check_fault(MemoryFs::Op::Size, path_)) return errno_err(*e);
    return uint64_t{node().data.size()};
  }

  IoResult<void> set_len(uint64_t len) override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->check_fault(MemoryFs::Op::SetLen, path_)) return errno_err(*e);
    if (!options_.write) return errno_err(EINVAL);
    change({DataOp::Kind::SetLen, len, {}});
    return {};
  }

  // Both syncs do the same work and differ only in which fault they match. Neither makes the
  // file's name stable; that takes sync_dir on its folder.
  IoResult<void> sync() override { return make_durable(MemoryFs::Op::Sync); }
  IoResult<void> datasync() override { return make_durable(MemoryFs::Op::DataSync); }

  IoResult<void> try_lock_exclusive() override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->check_fault(MemoryFs::Op::Lock, path_)) return errno_err(*e);
    auto& owner = node().lock_owner;
    // The lock belongs to a handle, so two Files opened on one path exclude each other, while
    // locking again through the same File succeeds.
    if (owner != 0 && owner != handle_) return errno_err(EWOULDBLOCK);
    owner = handle_;
    return {};
  }

 private:
  Inode& node() { return state_->inodes.at(inode_); }
  size_t limit(size_t n) const {
    return state_->max_transfer != 0 ? std::min(n, state_->max_transfer) : n;
  }
  // Applies and queues under the caller's lock, which keeps pending in the order the changes took
  // effect.
  void change(DataOp op) {
    apply_data(node().data, op);
    node().pending.push_back(std::move(op));
  }
  IoResult<void> make_durable(MemoryFs::Op op) {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->check_fault(op, path_)) return errno_err(*e);
    auto& n = node();
    // Copying the live bytes equals replaying the queue. A fault returns before this, leaving the
    // changes pending.
    n.durable = n.data;
    n.pending.clear();
    return {};
  }

  std::shared_ptr<MemoryFs::State> state_;
  InodeId inode_;
  std::string path_;
  OpenOptions options_;
  uint64_t handle_;
};

}  // namespace

MemoryFs::MemoryFs() : state_(std::make_shared<State>()) {}
MemoryFs::MemoryFs(std::shared_ptr<State> state) : state_(std::move(state)) {}
MemoryFs::~MemoryFs() = default;

void MemoryFs::inject(Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults.push_back(std::move(fault));
}

void MemoryFs::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

void MemoryFs::set_max_transfer(size_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->max_transfer = bytes;
}

std::shared_ptr<MemoryFs> MemoryFs::crash_image(CrashMode mode, uint64_t seed) const {
  std::lock_guard lock(state_->mutex);
  std::mt19937_64 rng(seed);
  // One draw decides one change. The maps are walked in key order, so the same state, mode and
  // seed give the same image.
  auto coin = [&] { return mode != CrashMode::DropUnsynced && (rng() & 1) != 0; };

  auto image = std::make_shared<State>();
  auto names = state_->durable_names;
  for (const auto& [dir, ops] : state_->pending_names) {
    for (const auto& op : ops) {
      if (coin()) apply_name(names, op);
    }
  }
  // Keep only entries whose folder chain survived; parents sort before their
  // children, so one pass in key order sees each parent first.
  for (const auto& [key, id] : names) {
    const auto parent = parent_of(key);
    // The parent is looked up among the names already kept, so losing "/a" also drops "/a/b" and
    // then "/a/b/c".
    const bool parent_ok = parent == "/" || (image->names.contains(parent) &&
                                             state_->inodes.at(image->names.at(parent)).is_dir);
    if (parent_ok) image->names[key] = id;
  }

  for (const auto& [key, id] : image->names) {
    if (image->inodes.contains(id)) continue;  // a second name of the same file
    const Inode& from = state_->inodes.at(id);
    Inode& to = image->inodes[id];
    to.is_dir = from.is_dir;
    to.data = from.durable;
    for (const auto& op : from.pending) {
      if (mode == CrashMode::TornSectors && op.kind == DataOp::Kind::Write) {
        uint64_t start = op.offset;
        const uint64_t end = op.offset + op.bytes.size();
        while (start < end) {
          // Sector borders count from the start of the file, not of the write. 600 bytes at offset
          // 500 split into 500-512, 512-1024 and 1024-1100, each with its own draw.
          const uint64_t stop = std::min(end, (start / kSector + 1) * kSector);
          if (coin()) {
            auto first = op.bytes.begin() + static_cast<ptrdiff_t>(start - op.offset);
            apply_data(to.data, {DataOp::Kind::Write, start, {first, first + static_cast<ptrdiff_t>(stop - start)}});
          }
          start = stop;
        }
      } else if (coin()) {
        // Length changes are kept or lost whole, even in TornSectors mode.
        apply_data(to.data, op);
      }
    }
    // What survived is the stable state of the new file system, which starts with nothing pending.
    to.durable = to.data;
  }
  image->durable_names = image->names;
  // Kept inodes retain their ids, so numbering must go on after them or a new file would take over
  // an old one. Faults and the transfer limit start afresh.
  image->next_inode = state_->next_inode;
  return std::shared_ptr<MemoryFs>(new MemoryFs(std::move(image)));
}

IoResult<std::unique_ptr<File>> MemoryFs::open(const std::filesystem::path& path, OpenOptions options) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto key = State::key(path);
  if (auto e = s.check_fault(Op::Open, key)) return errno_err(*e);
  InodeId id;
  if (auto it = s.names.find(key); it != s.names.end()) {
    // Checked before the folder test, so create_new on an existing folder reports EEXIST.
    if (options.create_new) return errno_err(EEXIST);
    if (s.inodes.at(it->second).is_dir) return errno_err(EISDIR);
    id = it->second;
  } else if (key == "/") {
    return errno_err(EISDIR);
  } else {
    if (!options.create && !options.create_new) return errno_err(ENOENT);
    // Creating needs write access; opening an existing file does not.
    if (!options.write) return errno_err(EINVAL);
    if (int e = s.parent_error(key)) return errno_err(e);
    id = s.link_new(key, false);
  }
  // Truncation is queued like any other length change, so a crash before the next sync can bring
  // the old bytes back. Without write access the flag has no effect.
  if (options.truncate && options.write) {
    auto& node = s.inodes.at(id);
    DataOp op{DataOp::Kind::SetLen, 0, {}};
    apply_data(node.data, op);
    node.pending.push_back(std::move(op));
  }
  // Each open gets a fresh handle number, which is what tells lock owners apart.
  return std::unique_ptr<File>(std::make_unique<MemoryFile>(state_, id, key, options, s.next_handle++));
}

IoResult<Metadata> MemoryFs::stat(const std::filesystem::path& path) {
  std::lock_guard lock(state_->mutex);
  const auto key = State::key(path);
  if (auto e = state_->check_fault(Op::Stat, key)) return errno_err(*e);
  const Inode* node = state_->find(key);
  if (node == nullptr) return errno_err(ENOENT);
  return Metadata{node->is_dir, node->data.size()};
}

IoResult<void> MemoryFs::create_dir(const std::filesystem::path& path) {
  std::lock_guard lock(state_->mutex);
  const auto key = State::key(path);
  if (auto e = state_->check_fault(Op::CreateDir, key)) return errno_err(*e);
  if (state_->find(key) != nullptr) return errno_err(EEXIST);
  if (int e = state_->parent_error(key)) return errno_err(e);
  state_->link_new(key, true);
  return {};
}

IoResult<void> MemoryFs::remove_dir(const std::filesystem::path& path) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto key = State::key(path);
  if (auto e = s.check_fault(Op::RemoveDir, key)) return errno_err(*e);
  if (key == "/") return errno_err(EBUSY);
  auto it = s.names.find(key);
  if (it == s.names.end()) return errno_err(ENOENT);
  if (!s.inodes.at(it->second).is_dir) return errno_err(ENOTDIR);
  if (s.has_children(key)) return errno_err(ENOTEMPTY);
  // Queued before the erase, which would invalidate the iterator it reads the id from.
  s.pending_names[parent_of(key)].push_back({NameOp::Kind::Unlink, key, {}, it->second});
  s.names.erase(it);
  return {};
}

IoResult<void> MemoryFs::remove_file(const std::filesystem::path& path) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto key = State::key(path);
  if (auto e = s.check_fault(Op::RemoveFile, key)) return errno_err(*e);
  auto it = s.names.find(key);
  if (it == s.names.end()) return errno_err(key == "/" ? EISDIR : ENOENT);
  if (s.inodes.at(it->second).is_dir) return errno_err(EISDIR);
  s.pending_names[parent_of(key)].push_back({NameOp::Kind::Unlink, key, {}, it->second});
  // Only the name goes; Files already open keep reading and writing the inode.
  s.names.erase(it);
  return {};
}

IoResult<void> MemoryFs::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto src = State::key(from);
  const auto dst = State::key(to);
  if (auto e = s.check_fault(Op::Rename, src, dst)) return errno_err(*e);
  auto it = s.names.find(src);
  if (it == s.names.end()) return errno_err(ENOENT);
  const InodeId id = it->second;
  // Children's keys contain the folder's path, so moving a folder would mean rewriting all of
  // them.
  if (s.inodes.at(id).is_dir) return errno_err(EOPNOTSUPP);
  if (const Inode* target = s.find(dst); target != nullptr && target->is_dir) return errno_err(EISDIR);
  if (int e = s.parent_error(dst)) return errno_err(e);
  // Placed after the checks, so renaming a missing file to itself still fails; otherwise nothing
  // is queued.
  if (src == dst) return {};
  if (parent_of(src) == parent_of(dst)) {
    s.pending_names[parent_of(src)].push_back({NameOp::Kind::Rename, src, dst, id});
  } else {
    // The two halves sit in different queues and become stable separately. After a crash the file
    // may have both names, one or neither, and syncing only the source folder can leave it with no
    // stable name.
    s.pending_names[parent_of(src)].push_back({NameOp::Kind::Unlink, src, {}, id});
    s.pending_names[parent_of(dst)].push_back({NameOp::Kind::Link, dst, {}, id});
  }
  s.names.erase(it);
  s.names[dst] = id;
  return {};
}

IoResult<std::vector<DirEntry>> MemoryFs::list_dir(const std::filesystem::path& path) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto key = State::key(path);
  if (auto e = s.check_fault(Op::ListDir, key)) return errno_err(*e);
  const Inode* dir = s.find(key);
  if (dir == nullptr) return errno_err(ENOENT);
  if (!dir->is_dir) return errno_err(ENOTDIR);
  std::vector<DirEntry> entries;
  const auto prefix = child_prefix(key);
  // Everything below the folder is contiguous in key order, so the scan stops at the first key
  // without the prefix. Entries come out sorted by name.
  for (auto it = s.names.lower_bound(prefix); it != s.names.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const auto name = it->first.substr(prefix.size());
    if (name.find('/') != std::string::npos) continue;  // deeper down
    entries.push_back({name, s.inodes.at(it->second).is_dir});
  }
  return entries;
}

IoResult<void> MemoryFs::sync_dir(const std::filesystem::path& path) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const auto key = State::key(path);
  if (auto e = s.check_fault(Op::SyncDir, key)) return errno_err(*e);
  const Inode* dir = s.find(key);
  if (dir == nullptr) return errno_err(ENOENT);
  if (!dir->is_dir) return errno_err(ENOTDIR);
  auto it = s.pending_names.find(key);
  if (it == s.pending_names.end()) return {};
  // Replays this folder's own queue in order. Subfolders keep theirs, and file bytes stay
  // unsynced, so a crash can leave a stable name on an empty file.
  for (const auto& op : it->second) apply_name(s.durable_names, op);
  s.pending_names.erase(it);
  return {};
}

IoResult<std::filesystem::path> MemoryFs::current_dir() {
  std::lock_guard lock(state_->mutex);
  if (auto e = state_->check_fault(Op::CurrentDir, "/")) return errno_err(*e);
  return std::filesystem::path("/");
}

}  // namespace vellum::fs

#include "vellum/fs/fs.hpp"

#include <cerrno>

#include "vellum/fs/parallel_io.hpp"

namespace vellum::fs {
namespace {

std::filesystem::path parent_or_dot(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

IoResult<void> create_dir_all(Fs& fs, const std::filesystem::path& path) {
  if (path.empty()) return {};
  if (auto meta = fs.stat(path)) {
    if (meta->is_dir) return {};
    return errno_err(ENOTDIR);
  }
  const auto parent = path.parent_path();
  // A root or a bare name has no parent to create.
  if (!parent.empty() && parent != path) MQ_TRY_VOID(create_dir_all(fs, parent));
  if (auto made = fs.create_dir(path); !made) {
    // Lost a race with another creator: fine as long as a folder is there now.
    if (made.error().kind() == IoError::Kind::AlreadyExists) {
      if (auto meta = fs.stat(path); meta && meta->is_dir) return {};
    }
    return made;
  }
  return fs.sync_dir(parent_or_dot(path));
}

IoResult<void> remove_dir_all(Fs& fs, const std::filesystem::path& path) {
  MQ_TRY(auto entries, fs.list_dir(path));
  for (const auto& entry : entries) {
    const auto child = path / entry.name;
    if (entry.is_dir) {
      MQ_TRY_VOID(remove_dir_all(fs, child));
    } else {
      MQ_TRY_VOID(fs.remove_file(child));
    }
  }
  return fs.remove_dir(path);
}

IoResult<void> write_file_durably(Fs& fs, const std::filesystem::path& path, Bytes bytes) {
  auto tmp = path;
  tmp += ".tmp";
  {
    MQ_TRY(auto file, fs.open(tmp, {.write = true, .create = true, .truncate = true}));
    MQ_TRY_VOID(parallel_io::pwrite_all(*file, bytes, 0));
    MQ_TRY_VOID(file->sync());
  }
  MQ_TRY_VOID(fs.rename(tmp, path));
  return fs.sync_dir(parent_or_dot(path));
}

IoResult<std::filesystem::path> absolute(Fs& fs, const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  MQ_TRY(auto cwd, fs.current_dir());
  return cwd / path;
}

}  // namespace vellum::fs

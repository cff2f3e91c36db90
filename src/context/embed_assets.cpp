// embed_assets: turns a front-end build folder into an embedded file table.
//
//   embed_assets --dist DIR --out DIR --name NAME
//
// writes, in the output folder:
//   NAME.bin  every file compressed by itself as one brotli stream, back to back;
//   NAME.S    the blob as the symbol NAME_blob (.incbin, read-only data);
//   NAME.cpp  the table sorted by path and context::embedded_frontend();
//   NAME.manifest  what the next run needs to skip unchanged files.
//
// A file whose size and modification time match the manifest keeps its
// compressed bytes from the previous blob, and an output whose content would
// not change is not rewritten, so a build with nothing new relinks nothing.
// Only regular files are taken; anything else in the folder is an error.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/assets/x.js"
  fs::path source;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::string stored;  // brotli stream
};

struct PreviousEntry {
  std::uint64_t size;
  std::int64_t mtime;
  std::uint64_t offset;
  std::uint64_t stored_size;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Writes `content` unless the file already holds exactly that.
void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == content.size() && read_file(path) == content) return;
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

std::string compress(const std::string& content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t out_size = out.size();
  const bool ok = BrotliEncoderCompress(9, 24, BROTLI_MODE_GENERIC, content.size(),
                                        reinterpret_cast<const std::uint8_t*>(content.data()), &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) throw std::runtime_error("brotli failed");
  out.resize(out_size);
  return out;
}

std::int64_t mtime_of(const fs::path& path) {
  return static_cast<std::int64_t>(fs::last_write_time(path).time_since_epoch().count());
}

std::map<std::string, PreviousEntry> read_manifest(const fs::path& path) {
  std::map<std::string, PreviousEntry> previous;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // size mtime offset stored_size path (the path last: it may hold blanks)
    std::istringstream fields(line);
    PreviousEntry e{};
    if (!(fields >> e.size >> e.mtime >> e.offset >> e.stored_size)) continue;
    std::string name;
    fields.get();  // the blank before the path
    std::getline(fields, name);
    previous.emplace(name, e);
  }
  return previous;
}

// A C++ string literal of arbitrary bytes: printable ASCII as is, the rest
// (and the quote, backslash and '?', against trigraphs) as three-digit octal.
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += c;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", u);
      out += buf;
    }
  }
  return out + "\"";
}

std::vector<Entry> collect(const fs::path& dist) {
  if (!fs::is_directory(dist)) throw std::runtime_error("no front-end build folder at " + dist.string());
  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    const auto status = item.symlink_status();
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) throw std::runtime_error("not a regular file: " + item.path().string());
    Entry e;
    e.path = "/" + item.path().lexically_relative(dist).generic_string();
    e.source = item.path();
    e.size = fs::file_size(item.path());
    e.mtime = mtime_of(item.path());
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

void run(const fs::path& dist, const fs::path& out_dir, const std::string& name) {
  fs::create_directories(out_dir);
  const fs::path blob_path = out_dir / (name + ".bin");
  const fs::path manifest_path = out_dir / (name + ".manifest");

  std::vector<Entry> entries = collect(dist);
  const auto previous = read_manifest(manifest_path);
  std::string old_blob;
  if (!previous.empty() && fs::exists(blob_path)) old_blob = read_file(blob_path);

  std::string blob;
  std::string manifest;
  std::ostringstream table;
  for (Entry& e : entries) {
    const auto it = previous.find(e.path);
    if (it != previous.end() && it->second.size == e.size && it->second.mtime == e.mtime &&
        it->second.offset + it->second.stored_size <= old_blob.size()) {
      e.stored = old_blob.substr(it->second.offset, it->second.stored_size);
    } else {
      const std::string content = read_file(e.source);
      if (content.size() != e.size) throw std::runtime_error(e.source.string() + " changed while being read");
      e.stored = compress(content);
    }
    const std::uint64_t offset = blob.size();
    blob += e.stored;
    manifest += std::to_string(e.size) + " " + std::to_string(e.mtime) + " " + std::to_string(offset) + " " +
                std::to_string(e.stored.size()) + " " + e.path + "\n";
    table << "    {" << cpp_literal(e.path) << ", " << offset << "u, " << e.stored.size() << "u, " << e.size << "u},\n";
  }

  const std::string symbol = name + "_blob";
  std::ostringstream assembly;
  assembly << "# Generated by embed_assets from " << dist.generic_string() << "\n"
           << "  .section .rodata." << symbol << ",\"a\"\n"
           << "  .balign 16\n"
           << "  .globl " << symbol << "\n"
           << "  .type " << symbol << ", @object\n"
           << symbol << ":\n"
           << "  .incbin \"" << fs::absolute(blob_path).generic_string() << "\"\n"
           << "  .byte 0\n"  // an empty front end still gives the symbol a byte
           << "  .size " << symbol << ", .-" << symbol << "\n"
           << "  .section .note.GNU-stack,\"\",@progbits\n";

  std::ostringstream source;
  source << "// Generated by embed_assets from " << dist.generic_string() << ": " << entries.size() << " files.\n"
         << "#include \"context/embedded_assets.hpp\"\n\n"
         << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
         << "namespace mq::context {\n"
         << "namespace {\n"
         << "constexpr EmbeddedFile kFiles[] = {\n"
         << table.str();
  if (entries.empty()) source << "    {\"\", 0u, 0u, 0u},\n";
  source << "};\n"
         << "}  // namespace\n\n"
         << "const EmbeddedAssets& embedded_frontend() {\n"
         << "  static const EmbeddedAssets assets(std::span<const EmbeddedFile>(kFiles, " << entries.size() << "), "
         << symbol << ");\n"
         << "  return assets;\n"
         << "}\n\n"
         << "}  // namespace mq::context\n";

  write_if_changed(blob_path, blob);
  write_if_changed(out_dir / (name + ".S"), assembly.str());
  write_if_changed(out_dir / (name + ".cpp"), source.str());
  write_if_changed(manifest_path, manifest);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (argc % 2 != 1 || !options.contains("--dist") || !options.contains("--out") || !options.contains("--name")) {
    std::cerr << "usage: embed_assets --dist DIR --out DIR --name NAME\n";
    return 2;
  }
  try {
    run(options["--dist"], options["--out"], options["--name"]);
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

#include "mods/zip_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "base/checksums.h"
#include "mods/inflate.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kCentralRecordSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kMaxCommentSize = 65535;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool fail(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

// The entry's name in lexically normal form, or empty when that form climbs
// out of its folder or names the folder itself.
std::string normal_relative_name(std::string_view name) {
  const fs::path normal = fs::path(std::string(name)).lexically_normal();
  for (const fs::path& element : normal) {
    const std::string& e = element.native();
    if (e.empty() || e == "." || e == "..") return std::string();
  }
  return normal.generic_string();
}

// Unix permissions in the high half of the external attributes, when the
// archive was made on a Unix system or macOS ("version made by" host 3 or 19);
// 0 otherwise.
uint32_t unix_mode_of(const uint8_t* rec) {
  const unsigned host = rec[5];
  return host == 3 || host == 19 ? le32(rec + 38) >> 16 : 0;
}

bool is_symlink_record(const uint8_t* rec) { return (unix_mode_of(rec) & 0170000) == 0120000; }

struct CrcWriter {
  ZipWriteFn write;
  void* ctx;
  uint32_t crc;
  bool write_failed;
};

bool crc_write(void* ctx, const uint8_t* bytes, size_t n) {
  CrcWriter* w = static_cast<CrcWriter*>(ctx);
  w->crc = crc32_update_raw(w->crc, bytes, n);
  if (!w->write(w->ctx, bytes, n)) {
    w->write_failed = true;
    return false;
  }
  return true;
}

struct FileWriter {
  int fd;
  int error;  // errno of the write that failed, 0 when none did
};

bool file_write(void* ctx, const uint8_t* bytes, size_t n) {
  FileWriter* f = static_cast<FileWriter*>(ctx);
  while (n) {
    const ssize_t w = ::write(f->fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      f->error = w < 0 ? errno : ENOSPC;  // a write of nothing: the file can grow no more
      return false;
    }
    bytes += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

bool zip_read_archive_file(const fs::path& path, std::vector<uint8_t>* out, std::string* err, const ZipLimits& limits) {
  // Only a regular file: a folder or a pipe would give a false size or block.
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!ec && fs::exists(st) && !fs::is_regular_file(st)) return fail(err, "cannot read " + path.string());
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(err, "cannot open " + path.string());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || uint64_t(size) > limits.archive_bytes) return fail(err, "archive is too large");
  in.seekg(0, std::ios::beg);
  out->resize(size_t(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) return fail(err, "cannot read " + path.string());
  return true;
}

bool zip_path_is_safe(std::string_view name) {
  if (name.empty() || name.size() > kZipNameLimit) return false;
  // A NUL would cut the name short on its way to the system; control bytes
  // have no place in a file name.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const unsigned char c0 = static_cast<unsigned char>(name[0]);
  if (name.size() >= 2 && ((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z') && name[1] == ':') return false;
  return !normal_relative_name(name).empty();
}

bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* out, std::string* err,
                        const ZipLimits& limits) {
  out->clear();
  const uint8_t* a = archive.data();
  const uint64_t len = archive.size();
  if (len < kEndRecordSize) return fail(err, "not a ZIP archive");

  // The end record sits in the last 22 bytes plus at most a 65,535-byte comment.
  const uint64_t lowest = len > kEndRecordSize + kMaxCommentSize ? len - kEndRecordSize - kMaxCommentSize : 0;
  uint64_t end = len - kEndRecordSize;
  for (;; --end) {
    if (le32(a + end) == kEndSignature) break;
    if (end == lowest) return fail(err, "ZIP end record is missing");
  }
  const uint32_t count = le16(a + end + 10);
  const uint64_t dir_size = le32(a + end + 12);
  const uint64_t dir_offset = le32(a + end + 16);
  if (count > limits.entries || dir_offset + dir_size > len) return fail(err, "ZIP central directory is invalid");

  std::set<std::string> names;
  uint64_t expanded = 0;
  uint64_t p = dir_offset;
  for (uint32_t i = 0; i < count; ++i) {
    if (p + kCentralRecordSize > len || le32(a + p) != kCentralSignature) return fail(err, "ZIP entry record is invalid");
    const uint8_t* rec = a + p;
    if (le16(rec + 8) & 1) return fail(err, "encrypted ZIP entries are not supported");
    const uint16_t method = le16(rec + 10);
    if (method != 0 && method != 8) return fail(err, "ZIP compression method is not supported");
    const uint64_t name_len = le16(rec + 28);
    const uint64_t next = p + kCentralRecordSize + name_len + le16(rec + 30) + le16(rec + 32);
    if (next > len) return fail(err, "ZIP entry name is truncated");

    std::string stored(reinterpret_cast<const char*>(rec + kCentralRecordSize), size_t(name_len));
    for (char& c : stored)
      if (c == '\\') c = '/';
    ZipEntry e{};
    e.stored = stored;
    std::string_view name = stored;
    if (!name.empty() && name.back() == '/') {
      e.is_directory = 1;
      name.remove_suffix(1);
    }
    if (!zip_path_is_safe(name)) return fail(err, "unsafe ZIP path: " + stored);
    e.name = normal_relative_name(name);
    for (const fs::path& element : fs::path(std::string(name)))
      if (element == "..") e.climbed = 1;
    // A link would be written as a plain file holding its target: not what
    // the package meant, and never something to follow.
    if (is_symlink_record(rec)) return fail(err, "ZIP entry is a symbolic link: " + stored);
    // Two entries of one name would leave whichever came last; the package
    // would not be what the directory lists.
    if (!names.insert(e.name).second) return fail(err, "ZIP entry appears twice: " + stored);
    e.method = method;
    e.crc32 = le32(rec + 16);
    e.compressed_size = le32(rec + 20);
    e.uncompressed_size = le32(rec + 24);
    e.local_header_offset = le32(rec + 42);
    e.unix_mode = uint16_t(unix_mode_of(rec) & 07777);
    expanded += e.uncompressed_size;
    if (expanded > limits.expanded_bytes) return fail(err, "expanded archive exceeds the size limit");
    out->push_back(std::move(e));
    p = next;
  }
  return true;
}

bool zip_entry_payload(const std::vector<uint8_t>& archive, const ZipEntry& e, const uint8_t** data, std::string* err) {
  const uint64_t len = archive.size();
  const uint64_t off = e.local_header_offset;
  if (off + kLocalHeaderSize > len || le32(archive.data() + off) != kLocalSignature)
    return fail(err, "ZIP local entry is invalid");
  const uint8_t* h = archive.data() + off;
  const uint64_t start = off + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
  if (start + e.compressed_size > len) return fail(err, "ZIP entry payload is invalid");
  *data = archive.data() + start;
  return true;
}

bool zip_read_entry(const std::vector<uint8_t>& archive, const ZipEntry& e, ZipWriteFn write, void* ctx,
                    std::string* err) {
  const uint8_t* data;
  if (!zip_entry_payload(archive, e, &data, err)) return false;
  CrcWriter w{write, ctx, 0xFFFFFFFFu, false};
  if (e.method == 8) {
    if (!inflate_raw_to(data, e.compressed_size, e.uncompressed_size, crc_write, &w)) {
      if (w.write_failed) return fail(err, "cannot extract archive entry: " + e.name);
      return fail(err, "cannot inflate ZIP entry: " + e.name);
    }
  } else {
    if (e.compressed_size != e.uncompressed_size) return fail(err, "stored ZIP entry has inconsistent size");
    if (e.compressed_size && !crc_write(&w, data, e.compressed_size))
      return fail(err, "cannot extract archive entry: " + e.name);
  }
  if (~w.crc != e.crc32) return fail(err, "ZIP entry checksum failed: " + e.name);
  return true;
}

bool zip_extract_to_staging(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                            const fs::path& staging, std::string* err) {
  // The staging folder must be new and ours: an existing one (or a link
  // planted in its place) would mix foreign files into the package.
  std::error_code ec;
  fs::create_directories(staging.parent_path(), ec);
  if (ec || !fs::create_directory(staging, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return fail(err, "cannot create staging directory: " + ec.message());
  }
  for (const ZipEntry& e : entries) {
    const fs::path dest = staging / e.name;
    if (e.is_directory) {
      fs::create_directories(dest, ec);
      if (ec) return fail(err, "cannot create archive directory: " + ec.message());
      continue;
    }
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(err, "cannot create archive parent directory: " + ec.message());
    // Each failure says why: a full disk is the player's to fix.
    const auto cannot = [&](int error) {
      return fail(err, "cannot extract archive entry: " + e.name + ": " + std::strerror(error));
    };
    FileWriter fw{::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 0};
    if (fw.fd < 0) return cannot(errno);
    bool ok = zip_read_entry(archive, e, file_write, &fw, err);
    if (!ok && fw.error) ok = cannot(fw.error);
    // Flushed before the folder is published, so a package never shows up
    // with files the disk does not hold yet.
    if (ok && ::fsync(fw.fd) != 0) ok = cannot(errno);
    if (::close(fw.fd) != 0 && ok) ok = cannot(errno);
    if (!ok) return false;
  }
  return true;
}

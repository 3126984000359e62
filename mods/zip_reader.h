// Our own reader of the ZIP archives mod packages come in (".snesmod"): the
// central directory, checked whole before anything is written, and the
// extraction of its entries below a staging folder. Stored and DEFLATE
// entries only; no encryption, no ZIP64.
//
// Everything an archive says is outside input: sizes and offsets are checked
// in 64-bit arithmetic, names must stay below the folder they are joined to,
// and memory follows what is really decoded, not the sizes the archive claims.
// Each operation reports false with one sentence in `err` (optional).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

constexpr uint64_t kZipSizeLimit = 268435456;  // 256 MiB: the archive file, and all its entries expanded
constexpr uint32_t kZipEntryLimit = 4096;      // entries in the central directory
constexpr size_t kZipNameLimit = 512;          // bytes of an entry name

// What an archive may hold. Mod packages use the limits above; a caller that
// unpacks something larger (a build toolchain) passes its own.
struct ZipLimits {
  uint64_t archive_bytes;   // the archive file
  uint64_t expanded_bytes;  // all its entries expanded
  uint32_t entries;         // entries in the central directory
};
constexpr ZipLimits kZipModLimits{kZipSizeLimit, kZipSizeLimit, kZipEntryLimit};

// One central-directory record, in directory order. Sizes and CRC come from
// the central directory only, so entries followed by a data descriptor read
// correctly.
struct ZipEntry {
  std::string name;    // "/"-separated, no trailing "/", in lexically normal form
  std::string stored;  // the name as the archive stores it ("\\" read as "/"), for messages
  uint16_t method;   // 0 stored, 8 DEFLATE
  uint32_t crc32;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint32_t local_header_offset;
  uint8_t is_directory;  // the stored name ended in "/"
  uint8_t climbed;       // the stored name had a ".." element (resolved within the archive: "a/../b" is "b")
  uint16_t unix_mode;    // permission bits (07777) of an archive made on Unix or macOS, else 0
};

// The whole file into `out`: at most the limits' archive bytes, a regular file.
bool zip_read_archive_file(const std::filesystem::path& path, std::vector<uint8_t>* out, std::string* err,
                           const ZipLimits& limits = kZipModLimits);

// The central directory. Refuses encrypted entries, methods other than
// stored and DEFLATE, unsafe names (zip_path_is_safe), symbolic links, a name
// given twice, and more entries or expanded bytes than the limits allow.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* out, std::string* err,
                        const ZipLimits& limits = kZipModLimits);

// True when the name may be joined below a folder: 1 to 512 bytes, no
// control bytes, not absolute ("/", "\" or a drive letter and ":"), and in
// lexically normal form ("." and empty elements dropped, "x/.." folded) free
// of "..", "." and empty elements.
bool zip_path_is_safe(std::string_view name);

// Where an entry's compressed bytes lie in the archive, after its local
// header; false when the header or the payload is not inside the archive.
bool zip_entry_payload(const std::vector<uint8_t>& archive, const ZipEntry& entry, const uint8_t** data,
                       std::string* err);

// Decodes one file entry (its payload must lie in the archive) and hands its
// bytes in order to `write`, then checks them against the entry's CRC-32.
// A false from `write` ends with "cannot extract archive entry: " + name.
typedef bool (*ZipWriteFn)(void* ctx, const uint8_t* bytes, size_t n);
bool zip_read_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry, ZipWriteFn write, void* ctx,
                    std::string* err);

// Writes every entry below `staging`, which must not exist yet (it is created
// here, with its parents). Each file's CRC-32 is checked. The first failure
// ends extraction; what was written stays for the caller to remove.
bool zip_extract_to_staging(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                            const std::filesystem::path& staging, std::string* err);

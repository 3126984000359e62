// ZIP archives built in memory for the archive reader's tests, with every
// field a case may want to get wrong.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/mods/deflate_fixtures.h"

struct ZipItem {
  std::string name;
  Bytes data;           // the entry's content
  uint16_t method = 8;  // 0 stored, 8 DEFLATE; anything else is written as stored bytes
  uint16_t flags = 0;
  uint16_t made_by = 0x031E;                // Unix, version 3.0
  uint32_t external = uint32_t(0100644) << 16;  // a regular file's mode
  // Overrides of what the central directory records.
  std::optional<uint32_t> crc, compressed_size, uncompressed_size, local_offset;
  std::optional<Bytes> payload;  // bytes written in place of the encoded data
};

inline ZipItem zip_file(std::string name, const std::string& text, uint16_t method = 8) {
  ZipItem it;
  it.name = std::move(name);
  it.data.assign(text.begin(), text.end());
  it.method = method;
  return it;
}

inline ZipItem zip_dir(std::string name) {
  ZipItem it;
  it.name = std::move(name);
  it.method = 0;
  it.external = uint32_t(040755) << 16;
  return it;
}

struct ZipOptions {
  std::string comment;
  Bytes trailing;  // after the end record
  std::optional<uint16_t> count;
  std::optional<uint32_t> dir_offset, dir_size;
};

inline Bytes build_zip(const std::vector<ZipItem>& items, const ZipOptions& opt = {}) {
  Bytes z;
  const auto u16 = [&](uint32_t v) {
    z.push_back(uint8_t(v));
    z.push_back(uint8_t(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  struct Written {
    uint32_t offset, crc, csize, usize;
  };
  std::vector<Written> written;
  for (const ZipItem& it : items) {
    Bytes payload = it.payload ? *it.payload : it.method == 8 ? zlib_deflate(it.data, 6) : it.data;
    Written w{uint32_t(z.size()), uint32_t(::crc32(0, it.data.data(), uInt(it.data.size()))), uint32_t(payload.size()),
              uint32_t(it.data.size())};
    u32(0x04034B50);
    u16(20);
    u16(it.flags);
    u16(it.method);
    u32(0);  // time, date
    u32(w.crc);
    u32(w.csize);
    u32(w.usize);
    u16(uint32_t(it.name.size()));
    u16(4);  // an extra field, to move the data
    z.insert(z.end(), it.name.begin(), it.name.end());
    u32(0x00000000);
    z.insert(z.end(), payload.begin(), payload.end());
    written.push_back(w);
  }
  const uint32_t dir_start = uint32_t(z.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const ZipItem& it = items[i];
    const Written& w = written[i];
    u32(0x02014B50);
    u16(it.made_by);
    u16(20);
    u16(it.flags);
    u16(it.method);
    u32(0);
    u32(it.crc.value_or(w.crc));
    u32(it.compressed_size.value_or(w.csize));
    u32(it.uncompressed_size.value_or(w.usize));
    u16(uint32_t(it.name.size()));
    u16(0);
    u16(0);
    u16(0);  // disk
    u16(0);  // internal attributes
    u32(it.external);
    u32(it.local_offset.value_or(w.offset));
    z.insert(z.end(), it.name.begin(), it.name.end());
  }
  const uint32_t dir_size = uint32_t(z.size()) - dir_start;
  u32(0x06054B50);
  u16(0);
  u16(0);
  u16(opt.count.value_or(uint16_t(items.size())));
  u16(opt.count.value_or(uint16_t(items.size())));
  u32(opt.dir_size.value_or(dir_size));
  u32(opt.dir_offset.value_or(dir_start));
  u16(uint32_t(opt.comment.size()));
  z.insert(z.end(), opt.comment.begin(), opt.comment.end());
  z.insert(z.end(), opt.trailing.begin(), opt.trailing.end());
  return z;
}

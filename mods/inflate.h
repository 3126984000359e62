// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper) for the entries of mod
// archives. The caller knows the exact decoded size: output never exceeds it,
// and the stream succeeds only when its final block ends exactly there.
// Anything unexpected is a plain false; the caller words the failure.
//
// Memory follows what the stream really produces, never the size it is told
// to expect: inflate_raw grows its vector as output arrives, and
// inflate_raw_to keeps only the 32 KiB window plus one chunk and hands the
// rest to a writer.
//
// Huffman codes decode through lookup tables indexed by the next input bits
// (a root table plus second-level tables for codes longer than the root),
// one table read per symbol in the common case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum HuffmanKind : uint8_t {
  kHuffmanLitLen,   // literal/length code: 288 symbols
  kHuffmanDist,     // distance code: 32 symbols
  kHuffmanCodeLen,  // code-length code of a dynamic block header: 19 symbols
};

// A decoding table. An entry packs: bits 0-3 the bits the entry consumes,
// bits 4-7 the extra bits that follow (or a second-level table's index bits),
// bits 8-10 what it is (HuffmanEntryKind), bits 16-31 the literal, the base
// length or distance, the code-length symbol, or a second-level table's
// offset.
struct HuffmanTable {
  uint16_t count[16];  // codes of each length; count[0] counts symbols without a code
  uint8_t root_bits;   // index bits of the root table
  uint16_t used;       // entries in use: the root table, then the second-level tables
  uint32_t entry[1024 + 2048];
};

enum HuffmanEntryKind : uint32_t {
  kHuffmanLiteral = 0,  // a literal byte, or a code-length symbol
  kHuffmanBase = 1,     // a match length or distance: base plus extra bits
  kHuffmanEnd = 2,      // end of block
  kHuffmanLink = 3,     // second-level table
  kHuffmanInvalid = 4,  // no code here, or a symbol the format reserves (286, 287, 30, 31)
};

// Builds the table of a code from the code length of each symbol. False for
// a length above 15, an over-subscribed code, or a code with no symbols at
// all, except that a distance code with no symbols is valid and empty: its
// block holds only literals, and decoding a match from it fails. An
// incomplete code is accepted; its unused bit patterns fail when read.
bool inflate_build_table(const uint8_t* lengths, int n, HuffmanKind kind, HuffmanTable* out);

// Decodes `size` bytes of raw DEFLATE into `out` (cleared first). True when
// the final block ends with exactly `expected` bytes out; bytes after it are
// ignored. On failure `out` holds what was decoded up to the failure.
bool inflate_raw(const uint8_t* data, size_t size, uint64_t expected, std::vector<uint8_t>* out);

// The same, handing the output in order to `write` in pieces (each call at
// most a few hundred KiB); a false from `write` ends decoding with false.
typedef bool (*InflateWriteFn)(void* ctx, const uint8_t* bytes, size_t n);
bool inflate_raw_to(const uint8_t* data, size_t size, uint64_t expected, InflateWriteFn write, void* ctx);

// SaveStream: the one channel every save-state block moves through.
//
// A serializer describes its block as a sequence of field transfers
// (address, length); the stream decides whether a transfer writes the field
// out or reads it in, and where the bytes go. The same serializer therefore
// saves and loads. The stream never allocates, never prints and never throws:
// the first failure sets the sticky `failed` flag, after which every transfer
// is a no-op, so a walk can run to its end and be judged once.
#pragma once
#include <cstdint>
#include <cstdio>

struct SaveStream;

// Moves one field of `length` bytes at `field`.
typedef void (*SaveStreamTransfer)(SaveStream* s, void* field, uint64_t length);
// Copies `length` bytes that lie `offset` bytes past the current position into
// `dst` without advancing; false (and nothing changes) when they are not there.
typedef bool (*SaveStreamPeek)(SaveStream* s, uint64_t offset, void* dst, uint64_t length);

struct SaveStream {
  SaveStreamTransfer transfer;  // the only operation serializers need
  SaveStreamPeek peek;          // null on file streams and image-building streams

  // File body (stream_file_io). The owner opens and closes the file.
  FILE* file;

  // Memory body (stream_memory_io, stream_count_size, stream_memory_peek).
  // The owner allocates and frees the buffer.
  uint8_t* buffer;    // null only on a writing stream that sizes an image
  uint64_t capacity;  // bytes usable in buffer
  uint64_t position;  // offset of the next transfer; only grows

  uint8_t writing;  // 1: fields go out to the file/buffer; 0: fields are read in
  uint8_t failed;   // sticky error flag
  uint8_t dry_run;  // 1: a parse-only walk; fields are not touched (stream_count_size)

  // Optional probe: when a transfer has exactly this address and length, the
  // position before it is stored through watch_out.
  const void* watch_address;
  uint64_t watch_length;
  uint64_t* watch_out;
};

// Transfer operations, one per stream kind.
void stream_file_io(SaveStream* s, void* field, uint64_t length);
void stream_memory_io(SaveStream* s, void* field, uint64_t length);
void stream_count_size(SaveStream* s, void* field, uint64_t length);
bool stream_memory_peek(SaveStream* s, uint64_t offset, void* dst, uint64_t length);

// Set-ups for the five ways owners use a stream. Every field not named is 0.
SaveStream save_stream_to_file(FILE* f);                       // save to a file
SaveStream save_stream_from_file(FILE* f);                     // read from a file
SaveStream save_stream_sizer(uint64_t start);                  // size an image
SaveStream save_stream_builder(uint8_t* buf, uint64_t cap, uint64_t start);       // build an image
SaveStream save_stream_dry_run(const uint8_t* buf, uint64_t cap, uint64_t start);  // prove an image parses
SaveStream save_stream_loader(const uint8_t* buf, uint64_t cap, uint64_t start);   // load an image

// True when transfers on this stream store loaded bytes into the fields: the
// only time a serializer may run its post-load fix-ups. A dry run leaves the
// live fields as they are, so it must not "fix" them either.
inline bool save_stream_loading(const SaveStream* s) { return !s->writing && !s->dry_run; }

// Field helpers: transfer a value of its own size.
template <typename T>
inline void stream_field(SaveStream* s, T* field) {
  s->transfer(s, field, sizeof(T));
}
inline void stream_bytes(SaveStream* s, void* field, uint64_t length) { s->transfer(s, field, length); }

// stream_bytes for a large field whose loaders want to know whether a load
// altered it: true when loading stored at least one byte that differs from
// what the field held. Unchanged stretches are not rewritten, and nothing is
// allocated (memory streams compare in place, other streams through a small
// buffer on the stack). Saving, sizing and dry runs transfer as usual and give
// false; so does a failed transfer.
bool stream_bytes_changed(SaveStream* s, void* field, uint64_t length);

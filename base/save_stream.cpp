/*
 * Carries out the transfers and the peek behind SaveStream and builds the set-ups that pair them
 * with a body. File streams move each field with one fwrite or fread. Memory streams copy to or
 * from the owner's buffer; with no buffer, a writing stream only advances the position. A dry run
 * only advances within the capacity. Every transfer and the peek do nothing while `failed` is set.
 */
#include "base/save_stream.h"

#include <cstring>

// Any short count, end of file included, sets failed. File streams never advance position, so the
// watch probe never fires on them.
void stream_file_io(SaveStream* s, void* field, uint64_t length) {
  if (s->failed) return;
  size_t done = s->writing ? std::fwrite(field, 1, size_t(length), s->file)
                           : std::fread(field, 1, size_t(length), s->file);
  if (done != length) s->failed = 1;
}

void stream_memory_io(SaveStream* s, void* field, uint64_t length) {
  if (s->failed) return;
  // This is the only check a sizer gets, since it has no buffer or capacity: position plus length
  // must not wrap.
  if (length > UINT64_MAX - s->position) {
    s->failed = 1;
    return;
  }
  if (s->buffer) {
    // Bounds in subtraction form: position never exceeds capacity here.
    if (s->position > s->capacity || length > s->capacity - s->position) {
      s->failed = 1;
      return;
    }
    if (length) {
      if (s->writing)
        std::memcpy(s->buffer + s->position, field, size_t(length));
      else
        std::memcpy(field, s->buffer + s->position, size_t(length));
    }
  } else if (!s->writing) {
    // A reading stream with no buffer has nothing to read from. A writing one without a buffer is
    // the sizer, which only counts.
    s->failed = 1;
    return;
  }
  // Records the position from before the advance, so a field transferred at offset 48 stores 48.
  if (s->watch_out && field == s->watch_address && length == s->watch_length) *s->watch_out = s->position;
  s->position += length;
}

bool stream_bytes_changed(SaveStream* s, void* field, uint64_t length) {
  if (!save_stream_loading(s) || s->failed) {
    s->transfer(s, field, length);
    return false;
  }
  constexpr uint64_t kStretch = 1024;  // compared and stored as one piece
  uint8_t* const out = static_cast<uint8_t*>(field);
  bool changed = false;
  if (s->transfer == stream_memory_io && s->buffer) {
    if (s->position > s->capacity || length > s->capacity - s->position) {
      s->transfer(s, field, length);  // fails without storing anything
      return false;
    }
    const uint8_t* const in = s->buffer + s->position;
    for (uint64_t at = 0; at < length; at += kStretch) {
      // A 2500-byte field goes as stretches of 1024, 1024 and 452 bytes, and only stretches whose
      // bytes differ are copied.
      const size_t n = size_t(length - at < kStretch ? length - at : kStretch);
      if (std::memcmp(out + at, in + at, n) == 0) continue;
      std::memcpy(out + at, in + at, n);
      changed = true;
    }
    if (s->watch_out && field == s->watch_address && length == s->watch_length) *s->watch_out = s->position;
    s->position += length;
    return changed;
  }
  // Any other stream in stretches: what a failed transfer left in the bounce
  // buffer is never stored.
  uint8_t bounce[kStretch];
  for (uint64_t at = 0; at < length && !s->failed; at += kStretch) {
    const size_t n = size_t(length - at < kStretch ? length - at : kStretch);
    s->transfer(s, bounce, n);
    if (s->failed || std::memcmp(out + at, bounce, n) == 0) continue;
    std::memcpy(out + at, bounce, n);
    changed = true;
  }
  // Stretches stored before a later failure stay stored, yet the result is then false.
  return changed && !s->failed;
}

void stream_count_size(SaveStream* s, void* field, uint64_t length) {
  (void)field;  // a dry run never touches the fields it walks
  // Position is checked against capacity first, so the subtraction cannot wrap.
  if (!s->failed && s->position <= s->capacity && s->capacity - s->position >= length) {
    s->position += length;
  } else {
    s->failed = 1;
  }
}

bool stream_memory_peek(SaveStream* s, uint64_t offset, void* dst, uint64_t length) {
  if (s->writing || s->failed || !s->buffer) return false;
  if (s->position > s->capacity) return false;
  const uint64_t left = s->capacity - s->position;
  // With capacity 100, position 90, offset 8 and length 4, 10 bytes are left and only 2 lie past
  // the offset, so the peek fails.
  if (offset > left || length > left - offset) return false;
  if (length) std::memcpy(dst, s->buffer + s->position + offset, size_t(length));
  return true;
}

SaveStream save_stream_to_file(FILE* f) {
  SaveStream s{};
  s.transfer = stream_file_io;
  s.file = f;
  s.writing = 1;
  return s;
}

SaveStream save_stream_from_file(FILE* f) {
  SaveStream s{};
  s.transfer = stream_file_io;
  s.file = f;
  return s;
}

// With no buffer, stream_memory_io only adds lengths, so the final position minus start is the
// image size.
SaveStream save_stream_sizer(uint64_t start) {
  SaveStream s{};
  s.transfer = stream_memory_io;
  s.position = start;
  s.writing = 1;
  return s;
}

SaveStream save_stream_builder(uint8_t* buf, uint64_t cap, uint64_t start) {
  SaveStream s{};
  s.transfer = stream_memory_io;
  s.buffer = buf;
  s.capacity = cap;
  s.position = start;
  s.writing = 1;
  return s;
}

SaveStream save_stream_dry_run(const uint8_t* buf, uint64_t cap, uint64_t start) {
  SaveStream s{};
  s.transfer = stream_count_size;
  s.peek = stream_memory_peek;
  // Only peek reads through the buffer, and peek only copies out of it.
  s.buffer = const_cast<uint8_t*>(buf);
  s.capacity = cap;
  s.position = start;
  // The stream is not writing but dry_run is set, so save_stream_loading is false and serializers
  // skip their post-load fix-ups.
  s.dry_run = 1;
  return s;
}

SaveStream save_stream_loader(const uint8_t* buf, uint64_t cap, uint64_t start) {
  SaveStream s{};
  s.transfer = stream_memory_io;
  s.peek = stream_memory_peek;
  // A reading stream copies out of the buffer only.
  s.buffer = const_cast<uint8_t*>(buf);
  s.capacity = cap;
  s.position = start;
  return s;
}

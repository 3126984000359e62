// Output that is safe inside a signal handler: text gathered in a caller-owned
// buffer and written out with write(2), numbers formatted without printf.
// Crash paths give it static buffers so nothing is allocated after a fault.
#pragma once
#include <cstddef>
#include <cstdint>

struct SigOut {
  int fd;       // destination descriptor; -1 keeps everything in the buffer
  char* buf;    // caller-owned storage
  size_t cap;   // bytes in buf
  size_t len;   // bytes gathered and not yet written
  bool failed;  // a write failed, or a memory-only buffer ran out of room
};

void sigout_init(SigOut* o, int fd, char* buf, size_t cap);
void sigout_write(SigOut* o, const char* p, size_t n);
void sigout_puts(SigOut* o, const char* s);  // a null text prints "(null)"
void sigout_putc(SigOut* o, char c);
// printf for the conversions crash reports need, without locale or heap:
// %s %c %d %i %u %x %X %p %%, the l, ll and z length modifiers, a '0' flag
// and a field width. No floating point.
void sigout_printf(SigOut* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes what is gathered (descriptor mode); returns false once anything was lost.
bool sigout_flush(SigOut* o);
// Memory mode: NUL-terminates the gathered text (cutting the last byte when full)
// and returns it.
const char* sigout_cstr(SigOut* o);

// write(2) of the whole range, retried across interruptions and short writes.
bool sigsafe_write_all(int fd, const void* p, size_t n);
// Unsigned decimal digits of `v` at `out` (at least 21 bytes); returns the length.
size_t sigsafe_utoa(uint64_t v, char* out);

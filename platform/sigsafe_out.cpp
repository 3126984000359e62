/*
 * Gathers text in a caller-owned buffer and, when a descriptor is set, writes it with write(2)
 * whenever the buffer fills or sigout_flush is called; with fd -1 the buffer is the whole output
 * and sigout_cstr terminates it. sigout_printf walks the format itself, turning numbers into
 * digits with sigsafe_utoa and to_hex and padding them through put_padded. Every writer goes
 * through sigout_write, which sets the sticky failed flag that sigout_flush reports, so
 * sigout_init must come first and descriptor output needs a final flush.
 */
#include "platform/sigsafe_out.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

bool sigsafe_write_all(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n) {
    const ssize_t w = write(fd, c, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero-byte write makes no progress; treating it as failure keeps the loop from spinning.
    if (w == 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}

size_t sigsafe_utoa(uint64_t v, char* out) {
  char tmp[20];
  size_t n = 0;
  // do/while, so 0 still gives the one digit "0"; 20 digits hold the largest uint64_t, plus the
  // NUL makes the 21 bytes callers must supply.
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = '\0';
  return n;
}

void sigout_init(SigOut* o, int fd, char* buf, size_t cap) {
  o->fd = fd;
  o->buf = buf;
  o->cap = cap;
  o->len = 0;
  o->failed = false;
}

bool sigout_flush(SigOut* o) {
  if (o->fd >= 0 && o->len) {
    if (!sigsafe_write_all(o->fd, o->buf, o->len)) o->failed = true;
    o->len = 0;
  }
  return !o->failed;
}

void sigout_write(SigOut* o, const char* p, size_t n) {
  while (n) {
    // A full buffer is drained in descriptor mode; in memory mode the rest of this text is dropped
    // and failed is set.
    if (o->len == o->cap) {
      if (o->fd < 0) {
        o->failed = true;
        return;
      }
      sigout_flush(o);
    }
    size_t room = o->cap - o->len;
    size_t take = n < room ? n : room;
    std::memcpy(o->buf + o->len, p, take);
    o->len += take;
    p += take;
    n -= take;
  }
}

void sigout_puts(SigOut* o, const char* s) {
  if (!s) s = "(null)";
  sigout_write(o, s, std::strlen(s));
}

void sigout_putc(SigOut* o, char c) { sigout_write(o, &c, 1); }

const char* sigout_cstr(SigOut* o) {
  if (!o->cap) return "";
  // A full buffer has no room for the NUL, so the last gathered byte is overwritten and the loss
  // shows in failed.
  if (o->len == o->cap) {
    o->len = o->cap - 1;
    o->failed = true;
  }
  o->buf[o->len] = '\0';
  return o->buf;
}

namespace {

void put_padded(SigOut* o, const char* digits, size_t n, bool negative, int width, bool zero) {
  // The sign counts toward the width: width 5 with -42 gives pad 2, so "-0042" with the '0' flag
  // and "  -42" without; whichever loop runs uses pad up.
  int pad = width - int(n) - (negative ? 1 : 0);
  if (!zero)
    for (; pad > 0; --pad) sigout_putc(o, ' ');
  if (negative) sigout_putc(o, '-');
  for (; pad > 0; --pad) sigout_putc(o, '0');
  sigout_write(o, digits, n);
}

size_t to_hex(uint64_t v, char* out, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  size_t n = 0;
  do {
    tmp[n++] = digits[v & 15];
    v >>= 4;
  } while (v);
  // Digits come least significant first and are reversed here; no NUL is written, callers use the
  // length.
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

}  // namespace

void sigout_printf(SigOut* o, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      const char* run = p;
      while (p[1] && p[1] != '%') ++p;
      sigout_write(o, run, size_t(p - run) + 1);
      continue;
    }
    ++p;
    bool zero = false;
    int width = 0;
    if (*p == '0') zero = true, ++p;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int longs = 0;
    bool size_mod = false;
    while (*p == 'l') ++longs, ++p;
    if (*p == 'z') size_mod = true, ++p;
    char digits[24];
    switch (*p) {
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (!s) s = "(null)";
        const size_t n = std::strlen(s);
        for (int pad = width - int(n); pad > 0; --pad) sigout_putc(o, ' ');
        sigout_write(o, s, n);
        break;
      }
      case 'c':
        sigout_putc(o, char(va_arg(ap, int)));
        break;
      case 'd':
      case 'i': {
        int64_t v = size_mod ? int64_t(va_arg(ap, ssize_t))
                    : longs >= 2 ? int64_t(va_arg(ap, long long))
                    : longs == 1 ? int64_t(va_arg(ap, long))
                                 : int64_t(va_arg(ap, int));
        // Negating in unsigned arithmetic gives the magnitude even of the most negative value.
        const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        put_padded(o, digits, sigsafe_utoa(mag, digits), v < 0, width, zero);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = size_mod ? uint64_t(va_arg(ap, size_t))
                     : longs >= 2 ? uint64_t(va_arg(ap, unsigned long long))
                     : longs == 1 ? uint64_t(va_arg(ap, unsigned long))
                                  : uint64_t(va_arg(ap, unsigned));
        const size_t n = *p == 'u' ? sigsafe_utoa(v, digits) : to_hex(v, digits, *p == 'X');
        put_padded(o, digits, n, false, width, zero);
        break;
      }
      case 'p': {
        sigout_puts(o, "0x");
        // The width pads only the hex digits, not the "0x" before them.
        put_padded(o, digits, to_hex(uint64_t(uintptr_t(va_arg(ap, void*))), digits, false), false, width, zero);
        break;
      }
      case '%':
        sigout_putc(o, '%');
        break;
      case '\0':
        // Steps back so the loop's ++p lands on the terminator and the scan ends there.
        --p;  // a lone '%' at the end
        break;
      default:
        // An unknown conversion is echoed as '%' and its letter and takes no argument.
        sigout_putc(o, '%');
        sigout_putc(o, *p);
        break;
    }
  }
  va_end(ap);
}

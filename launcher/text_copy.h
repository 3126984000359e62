// The launcher's truncating copy into fixed-size text fields: the copy is cut
// to the field and always ends in a NUL; null copies as "".
#pragma once
#include <cstddef>
#include <cstring>

template <size_t N>
void hux_copy_text(char (&dst)[N], const char* src) {
  const size_t n = src ? strnlen(src, N - 1) : 0;
  std::memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
}

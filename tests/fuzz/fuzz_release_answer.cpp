// Fuzzes the updater's reader of the release service's answer. The input is
// the answer itself; the package address prefix is fixed. Whatever it holds,
// an accepted answer must name a plain version, an address under the prefix
// that the updater may fetch and a size that fits, and nothing may be read
// outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/app/update_release.h"

namespace {

const char kPrefix[] = "https://github.com/fablewick/fablewick-recomp/releases/download/";

// A path that cannot climb or fold: no empty, "." or ".." element ("v1..2"
// is a plain name).
bool plain_elements(const char* path) {
  for (const char* element = path;;) {
    const char* end = std::strchr(element, '/');
    const size_t n = end ? size_t(end - element) : std::strlen(element);
    if (n == 0 || (n == 1 && element[0] == '.') || (n == 2 && element[0] == '.' && element[1] == '.')) return false;
    if (!end) return true;
    element = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught.
  char* text = static_cast<char*>(std::malloc(size ? size : 1));
  if (!text) return 0;
  if (size) std::memcpy(text, data, size);
  UpdateRelease r;
  if (!update_parse_release(text, size, kPrefix, &r)) {
    if (!update_version_parse(r.tag, nullptr)) std::abort();
    if (std::strncmp(r.package_url, kPrefix, sizeof kPrefix - 1) != 0) std::abort();
    if (update_url_kind(r.package_url) != kUpdateUrlHttps) std::abort();
    const char* tail = r.package_url + sizeof kPrefix - 1;
    if (!plain_elements(tail)) std::abort();
    // A size is a whole count of bytes of at most 18 digits.
    if (r.package_size_known && r.package_size > 999999999999999999ull) std::abort();
  }
  std::free(text);
  return 0;
}

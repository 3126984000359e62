// What the updater reads from the outside world, checked before any of it is
// used: the release service's answer (JSON of the latest release), the
// version numbers in it, and the addresses it may fetch. Nothing here touches
// the network or a file; every function is a pure check, so the whole answer
// reader is fuzzed.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kUpdateTagSize = 64;       // the latest version, 63 characters at most
constexpr size_t kUpdateUrlSize = 1024;     // an address, 1,023 characters at most
constexpr size_t kUpdateAnswerMax = 262143;  // bytes of the answer that are read
// The Linux release package's file name ends in this.
constexpr const char kUpdatePackageSuffix[] = "-linux-x64.zip";

// A version as three numbers: "v1.2.3", "1.2" (patch 0). Compared as a
// tuple, so no size of number overflows into another field.
struct UpdateVersion {
  uint64_t major, minor, patch;
};

// True for ^[vV]?\d+\.\d+(\.\d+)?$ with at most 18 significant digits a
// number (leading zeros are free); anything else is not a version.
bool update_version_parse(const char* text, UpdateVersion* out);
// -1, 0 or 1 as a is older than, the same as or newer than b.
int update_version_compare(const UpdateVersion* a, const UpdateVersion* b);

// What kind of address a text is, for fetching: https with a host name of
// letters, digits, dots and dashes, an optional port, and a path of
// unreserved characters ("A-Za-z0-9._~-/+%"), 1,023 characters at most; or
// plain http, allowed only to a numeric loopback host (127.x.x.x or [::1])
// for a release service set up locally. Anything else is refused: user
// names, quotes, blanks, backslashes, queries, control characters.
enum UpdateUrlKind : int {
  kUpdateUrlRefused = 0,
  kUpdateUrlHttps = 1,
  kUpdateUrlLoopbackHttp = 2,
};
UpdateUrlKind update_url_kind(const char* url);

// The parts of a release answer the updater acts on.
struct UpdateRelease {
  char tag[kUpdateTagSize];               // "tag_name", a version (update_version_parse)
  UpdateVersion version;                  // the tag's numbers
  char package_url[kUpdateUrlSize];       // the package's "browser_download_url"
  uint8_t package_sha256[32];             // its published "digest" ("sha256:" and 64 hex digits)
  bool package_size_known;                // the answer gives its "size"
  uint64_t package_size;                  // bytes, when known
};

// Reads the answer (`size` bytes; it need not end in a NUL): a JSON object
// with "tag_name" and an array "assets" of objects. The package is the first
// asset whose "browser_download_url" ends in kUpdatePackageSuffix after a
// name; it is accepted only when the address starts with `package_prefix`
// (itself an address update_url_kind accepts, ending in "/") and continues
// with a plain path (no "..", no empty elements). Its "digest" must give the
// SHA-256. Its "size", when the answer gives a number there, must be a whole
// count of bytes (at most 18 digits). A key the updater uses given twice
// makes the answer ambiguous and refused. Returns null with `out` filled, or
// one sentence why the answer was refused (`out` then unspecified).
const char* update_parse_release(const char* text, size_t size, const char* package_prefix, UpdateRelease* out);

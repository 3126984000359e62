// Fuzzes the TOML subset's value parsers and comment stripping over one line,
// and checks that quoting is the exact inverse of the string parser.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mods/toml_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string kept = toml_strip_comment(text);
  if (text.compare(0, kept.size(), kept) != 0) std::abort();  // the kept part is a prefix
  const std::string line = toml_trim(kept);

  bool b;
  int64_t i;
  uint32_t u, off;
  uint8_t byte;
  std::vector<ModBootPoke> pokes;
  std::vector<std::string> refs;
  (void)toml_parse_bool(line, &b);
  (void)toml_parse_i64(line, &i);
  (void)toml_parse_u32(line, &u);
  (void)toml_parse_offset_byte(text, &off, &byte);
  if (toml_parse_poke_list(text, &pokes) && pokes.size() > 8) std::abort();
  if (toml_parse_feature_refs(text, &refs) && refs.empty()) std::abort();

  std::string s;
  if (toml_parse_string(line, &s)) {
    std::string back;
    if (!toml_parse_string(toml_quote_string(s), &back) || back != s) std::abort();
  }
  std::string back;
  if (!toml_parse_string(toml_quote_string(text), &back) || back != text) std::abort();
  return 0;
}

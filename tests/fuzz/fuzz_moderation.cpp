// Fuzzes the reader of moderation.ini, in memory. Whatever the file holds,
// the list keeps only entries the file can hold unchanged: valid ids, each
// once, a state of 1 or 2, labels without control characters or outer
// blanks; and the text written from the list reads back as the same list
// (grouped by state, as the file keeps it).
// The tail of the input also goes through the change operation as an id and
// a label from another player (no path is set, so nothing reaches the disk).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/netplay/moderation.h"

namespace {

struct Entry {
  std::string id, label;
  int state;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> snapshot() {
  std::vector<Entry> out;
  std::set<std::string> ids;
  for (int i = 0; i < hux_moderation_count(); i++) {
    char id[kModerationIdSize], label[kModerationLabelSize];
    int state = 0;
    if (!hux_moderation_entry(i, id, sizeof id, label, sizeof label, &state)) std::abort();
    if (!hux_moderation_valid_id(id) || !ids.insert(id).second) std::abort();
    if (state != kModerationIgnored && state != kModerationBlocked) std::abort();
    const size_t n = std::strlen(label);
    for (size_t k = 0; k < n; k++)
      if (static_cast<unsigned char>(label[k]) < 0x20 || label[k] == 0x7F) std::abort();
    if (n && (label[0] == ' ' || label[n - 1] == ' ')) std::abort();
    if (hux_moderation_state(id) != state) std::abort();
    out.push_back({id, label, state});
  }
  if (out.size() > size_t(kModerationMaxEntries)) std::abort();
  return out;
}

void read_text(const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!f) std::abort();
  hux_moderation_read(f);
  std::fclose(f);
}

// The file holds the ignored entries before the blocked ones, each group in
// list order; that is the order a list read back from it has.
std::vector<Entry> grouped(const std::vector<Entry>& list) {
  std::vector<Entry> out;
  for (int state : {kModerationIgnored, kModerationBlocked})
    for (const Entry& e : list)
      if (e.state == state) out.push_back(e);
  return out;
}

// Written and read again, the list must come back entry for entry.
void expect_round_trip(const std::vector<Entry>& list) {
  read_text(hux_moderation_file_text());
  if (snapshot() != grouped(list)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  read_text(text);
  expect_round_trip(snapshot());

  // The last line as "<id> <label>" from the network.
  const size_t cut = text.find_last_of('\n');
  const std::string tail = cut == std::string::npos ? text : text.substr(cut + 1);
  const size_t space = tail.find(' ');
  const std::string id = tail.substr(0, space);
  const std::string label = space == std::string::npos ? "" : tail.substr(space + 1);
  const int state = data[0] % 3;
  hux_moderation_set(id.c_str(), label.c_str(), state);
  const std::vector<Entry> after = snapshot();
  if (hux_moderation_valid_id(id.c_str()) && after.size() < size_t(kModerationMaxEntries) &&
      hux_moderation_state(id.c_str()) != state)
    std::abort();
  expect_round_trip(after);

  char joined[64];
  const int needed = hux_moderation_blocked_ids(joined, sizeof joined);
  if (std::strlen(joined) > size_t(needed) || std::strlen(joined) >= sizeof joined) std::abort();
  return 0;
}

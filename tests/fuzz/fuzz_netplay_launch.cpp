// Fuzzes the netplay launch hand-off end to end: the input becomes a launch
// record on disk (in /dev/shm when there is one) and the behaviour of a
// stand-in netplay service, whose refusal reason comes from the input too.
// The service must see the record up to its first NUL, the caller must get
// the session exactly when the hand-off succeeds, and the ".status" answer
// must be one line of JSON that gives the reason back unchanged (but for
// control characters, which become blanks).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/netplay_service.h"
#include "launcher/netplay/netplay_handoff.h"
#include "mods/mod_launcher_provider.h"

namespace {

struct Behaviour {
  uint8_t flags;
  std::string why;
  std::string seen;
  bool asked;
};
Behaviour g;

int accept_record(void*, const char* text, char* why, int size) {
  g.asked = true;
  g.seen = text;
  std::memcpy(why, g.why.data(), std::min(g.why.size(), size_t(size)));  // not always terminated
  return g.flags & 1;
}
int match_session(void*, MatchSession* out) {
  out->valid = (g.flags & 2) ? 0 : 1;
  out->session_id = 9;
  return !(g.flags & 4);
}
const char* last_error(void*) { return g.flags & 8 ? "code\n\"x\"" : ""; }
int apply_mods(void*, const char*) { return !(g.flags & 16); }

const std::string& folder() {
  static const std::string dir = [] {
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fw_fuzz_XXXXXX" : "/tmp/fw_fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return dir;
}

// The reason inside a refusal line, unescaped; aborts on anything but the two line forms.
std::string parse_status(const std::string& line, bool* ok) {
  if (line == "{\"ok\":true}\n") {
    *ok = true;
    return "";
  }
  const std::string head = "{\"ok\":false,\"why\":\"", tail = "\"}\n";
  if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    std::abort();
  *ok = false;
  std::string why;
  for (size_t i = head.size(); i < line.size() - tail.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == '"') std::abort();
    if (c == '\\') {
      if (++i >= line.size() - tail.size() || (line[i] != '"' && line[i] != '\\')) std::abort();
      why += line[i];
    } else {
      why += char(c);
    }
  }
  return why;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  g = Behaviour{};
  g.flags = data[0];
  const size_t why_size = std::min(size_t(data[1]) * 4, size - 2);
  g.why.assign(reinterpret_cast<const char*>(data) + 2, why_size);
  const std::string record(reinterpret_cast<const char*>(data) + 2 + why_size, size - 2 - why_size);

  const std::string path = folder() + "/launch.rec";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(record.data(), 1, record.size(), f) != record.size()) std::abort();
  std::fclose(f);
  std::remove((path + ".status").c_str());

  NetplayServiceTable table{};
  table.accept_launch_record = accept_record;
  table.get_match_session = match_session;
  table.last_error = last_error;
  ModLauncherProvider mods{};
  mods.apply_lobby_mods = apply_mods;
  LauncherConfig config{};
  config.netplay = &table;
  config.mods = &mods;
  LauncherSettings settings{};
  char out[256];
  int result = -1;
  setenv(kNetplayLaunchVariable, path.c_str(), 1);
  if (!hux_netplay_handoff(&settings, &config, "rom.sfc", out, sizeof out, &result)) std::abort();
  if (std::getenv(kNetplayLaunchVariable)) std::abort();

  if (record.empty() == g.asked) std::abort();  // an empty record is refused before the service
  if (g.asked && g.seen != std::string(record.c_str())) std::abort();

  FILE* s = std::fopen((path + ".status").c_str(), "rb");
  if (!s) std::abort();
  std::string line;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, s)) > 0;) line.append(buf, n);
  std::fclose(s);
  bool ok = false;
  const std::string why = parse_status(line, &ok);
  if (ok != (result == 0) || ok != (settings.match_session.valid != 0)) std::abort();
  if (!ok && (why.empty() || why.size() >= kNetplayReasonSize)) std::abort();
  if (g.asked && (g.flags & 1)) {
    // The service's own reason comes back as it wrote it, up to its NUL or the buffer's end.
    std::string expected(g.why.c_str(), std::min(std::strlen(g.why.c_str()), kNetplayReasonSize - 1));
    for (char& c : expected)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // A character the buffer split at its end is dropped whole.
    if (!expected.empty() && (why.size() > expected.size() || expected.size() - why.size() > 3 ||
                              expected.compare(0, why.size(), why) != 0 ||
                              (why.size() != expected.size() && expected.size() != kNetplayReasonSize - 1)))
      std::abort();
  }
  return 0;
}

#include "launcher/netplay/netplay_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/text_util.h"
#include "host/app/netplay_service.h"
#include "mods/mod_launcher_provider.h"

namespace {

constexpr const char* kNoService =
    "this build of the game cannot start a match it did not negotiate itself; update the game";

// The reason, cut to the buffer without splitting a UTF-8 sequence.
__attribute__((format(printf, 2, 3))) void set_reason(char (&reason)[kNetplayReasonSize], const char* format, ...) {
  char text[kNetplayRecordPathSize + kNetplayReasonSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const size_t length = n < 0 ? 0 : std::strlen(text);
  str_copy_utf8(reason, sizeof reason, text, length);
}

// A text that filled its buffer may end inside a UTF-8 character; that
// partial character goes, so the answer stays valid UTF-8.
void drop_split_character(char* text) {
  size_t end = std::strlen(text), continuation = 0;
  while (end > 0 && continuation < 3 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
    end--;
    continuation++;
  }
  if (end == 0) return;
  const unsigned char lead = static_cast<unsigned char>(text[end - 1]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > 1 && continuation + 1 < length) text[end - 1] = '\0';
}

// The whole record as a NUL-terminated text (std::free it); null with the
// reason set when it cannot be read, is empty or is over the size limit.
// Only a regular file is read, so a FIFO or a device cannot stall the start.
char* read_record(const char* path, char (&reason)[kNetplayReasonSize]) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    set_reason(reason, "cannot read the launch record %s", path);
    return nullptr;
  }
  if (st.st_size <= 0 || st.st_size > kNetplayRecordMaxBytes) {
    close(fd);
    set_reason(reason, "the launch record %s is empty or too large", path);
    return nullptr;
  }
  const size_t size = size_t(st.st_size);
  char* text = static_cast<char*>(std::malloc(size + 1));
  size_t got = 0;
  while (text && got < size) {
    const ssize_t n = read(fd, text + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (!text || got != size) {
    std::free(text);
    set_reason(reason, "cannot read the launch record %s", path);
    return nullptr;
  }
  text[size] = '\0';  // an embedded NUL ends the text the service sees
  return text;
}

// The hand-off proper; false with the reason set when it refuses.
bool take_match(LauncherSettings* settings, const LauncherConfig* config, const char* rom_path, char* out_path,
                size_t out_capacity, const char* record_path, char (&reason)[kNetplayReasonSize]) {
  const NetplayServiceTable* net = config ? config->netplay : nullptr;
  if (!net || !net->accept_launch_record || !net->get_match_session) {
    set_reason(reason, "%s", kNoService);
    return false;
  }
  // Success would otherwise be reported for a match the host never receives.
  if (!settings) {
    set_reason(reason, "the game has nowhere to keep the match it was handed");
    return false;
  }
  // A cut path would start the match with another file.
  if (out_path && out_capacity && std::strlen(rom_path) >= out_capacity) {
    set_reason(reason, "the game's ROM path is too long to hand on");
    return false;
  }

  char* text = read_record(record_path, reason);
  if (!text) return false;
  const int refused = net->accept_launch_record(net->ctx, text, reason, int(kNetplayReasonSize));
  std::free(text);
  reason[kNetplayReasonSize - 1] = '\0';  // whatever the service wrote
  if (std::strlen(reason) == kNetplayReasonSize - 1) drop_split_character(reason);
  if (refused) {
    if (!reason[0]) set_reason(reason, "the game refused the launch record");
    return false;
  }
  reason[0] = '\0';

  MatchSession session{};
  if (!net->get_match_session(net->ctx, &session) || !session.valid) {
    const char* error = net->last_error ? net->last_error(net->ctx) : nullptr;
    const bool said = error && *error;
    set_reason(reason, "the game could not settle the match%s%s", said ? ": " : "", said ? error : "");
    return false;
  }
  const ModLauncherProvider* mods = config->mods;
  if (mods && mods->apply_lobby_mods && !mods->apply_lobby_mods(mods->context, rom_path)) {
    set_reason(reason, "the game's mods could not be cleared for the match");
    return false;
  }
  if (net->release_match) net->release_match(net->ctx);

  std::memcpy(&settings->match_session, &session, sizeof session);
  if (out_path && out_capacity) std::memcpy(out_path, rom_path, std::strlen(rom_path) + 1);
  host_say(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, session.session_id, session.local_seat);
  return true;
}

}  // namespace

std::string hux_netplay_status_text(bool ok, const char* reason) {
  if (ok) return "{\"ok\":true}\n";
  std::string line = "{\"ok\":false,\"why\":\"";
  for (const char* p = reason ? reason : ""; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20)
      line += ' ';
    else {
      if (c == '"' || c == '\\') line += '\\';
      line += char(c);
    }
  }
  line += "\"}\n";
  return line;
}

void hux_netplay_write_status(const char* record_path, bool ok, const char* reason) {
  if (!record_path || !*record_path) return;
  char path[kNetplayStatusPathSize];
  const int n = std::snprintf(path, sizeof path, "%s.status", record_path);
  if (n <= 0 || size_t(n) >= sizeof path) return;  // a cut name would be another file
  const std::string line = hux_netplay_status_text(ok, reason);
  write_file_replace(path, line.data(), line.size());
}

bool hux_netplay_handoff(LauncherSettings* settings, const LauncherConfig* config, const char* current_rom_path,
                         char* out_path, size_t out_capacity, int* result) {
  const char* value = std::getenv(kNetplayLaunchVariable);
  if (!value || !*value) return false;
  char record_path[kNetplayRecordPathSize];
  const size_t length = std::strlen(value);
  const bool fits = length < sizeof record_path;
  if (fits) std::memcpy(record_path, value, length + 1);
  // Gone for later launcher runs of this process and for the processes it starts.
  unsetenv(kNetplayLaunchVariable);
  if (result) *result = 1;

  char reason[kNetplayReasonSize] = "";
  if (!fits) {
    // Neither the record nor the place for the answer can be named without cutting.
    host_say(stderr, "netplay handoff: the launch record path is longer than %zu characters\n", sizeof record_path - 1);
    return true;
  }
  if (!take_match(settings, config, current_rom_path ? current_rom_path : "", out_path, out_capacity, record_path,
                  reason)) {
    host_say(stderr, "netplay handoff: %s\n", reason);
    hux_netplay_write_status(record_path, false, reason);
    return true;
  }
  hux_netplay_write_status(record_path, true, nullptr);
  if (result) *result = 0;
  return true;
}

/*
 * Parses and rewrites host:port text, and finds a local UDP port by probing ports upward from a
 * base with platform_udp_port_bindable. hux_net_default_bind_address combines that probe with the
 * joining player's port range.
 */
#include "launcher/netplay/netplay_address.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/udp_probe.h"

namespace {

bool port_in_range(long port) { return port >= 1 && port <= 65535; }

}  // namespace

int hux_net_port_of(const char* text) {
  if (!text) return kNetplayDefaultPort;
  const char* colon = std::strchr(text, ':');
  if (!colon || !colon[1]) return kNetplayDefaultPort;
  char* end = nullptr;
  // Cleared first, so an ERANGE below comes from this strtol call.
  errno = 0;
  const long port = std::strtol(colon + 1, &end, 10);
  // When end equals colon + 1, no digits were read. Text after the digits is ignored: "h:80x"
  // gives 80, and "h:0" gives 7777.
  if (end == colon + 1 || errno == ERANGE || !port_in_range(port)) return kNetplayDefaultPort;
  return int(port);
}

int hux_net_with_port(char* buffer, size_t capacity, int port) {
  if (!buffer || capacity <= 3 || !port_in_range(port)) return -1;
  const char* colon = std::strchr(buffer, ':');
  const size_t host_length = colon ? size_t(colon - buffer) : std::strlen(buffer);
  // A longer host would be cut into a different address.
  if (host_length > size_t(kNetplayHostPartMax)) return -1;
  char host[kNetplayHostPartMax + 1];
  std::memcpy(host, buffer, host_length);
  host[host_length] = '\0';
  // Formatted aside first, so a result that does not fit leaves the text as it was.
  char text[kNetplayHostPartMax + 16];
  const int n = std::snprintf(text, sizeof text, "%s:%d", host_length ? host : "0.0.0.0", port);
  if (n <= 0 || size_t(n) >= capacity) return -1;
  std::memcpy(buffer, text, size_t(n) + 1);
  return 0;
}

bool hux_net_port_is_free(int port) { return platform_udp_port_bindable(port); }

int hux_net_free_port_from(int base, int tries) {
  if (!port_in_range(base)) base = kNetplayDefaultPort;
  if (tries < 1) tries = kNetplayJoinPortCount;
  for (int i = 0; i < tries; i++) {
    const int port = base + i;
    // For example, base 65530 with 32 tries probes only 65530..65535.
    if (port > 65535) break;
    if (hux_net_port_is_free(port)) return port;
  }
  return -1;
}

int hux_net_default_bind_address(char* buffer, size_t capacity) {
  if (!buffer || capacity < 16) return -1;
  const int port = hux_net_free_port_from(kNetplayJoinPortFirst, kNetplayJoinPortCount);
  if (port < 0) return -1;
  const int n = std::snprintf(buffer, capacity, "0.0.0.0:%d", port);
  return n > 0 && size_t(n) < capacity ? 0 : -1;
}

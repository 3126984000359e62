// Fuzzes the reader of the netplay network settings file over the bytes as
// a file: whatever it holds, the three fields it fills stay terminated
// within their width and the rest of the model is not touched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
  FILE* f = fmemopen(bytes.data(), size ? size : 1, "rb");
  if (!f) return 0;
  auto m = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  m->direct_host[0] = 'k';
  hux_net_settings_read(m.get(), f);
  std::fclose(f);
  if (strnlen(m->lobby_url, sizeof m->lobby_url) == sizeof m->lobby_url) std::abort();
  if (strnlen(m->advertised_ip, sizeof m->advertised_ip) == sizeof m->advertised_ip) std::abort();
  if (strnlen(m->preferred_ip, sizeof m->preferred_ip) == sizeof m->preferred_ip) std::abort();
  if (strnlen(m->host_port, sizeof m->host_port) == sizeof m->host_port) std::abort();
  if (std::strchr(m->lobby_url, '\n') || std::strchr(m->lobby_url, '\r')) std::abort();
  if (m->direct_host[0] != 'k' || m->direct_host[1]) std::abort();
  return 0;
}

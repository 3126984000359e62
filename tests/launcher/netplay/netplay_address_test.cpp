// Netplay address texts and the local UDP port probe. The probe tests hold
// ports with sockets of their own on loopback; nothing is sent anywhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/netplay/netplay_address.h"

namespace netplay_address_test {

namespace {

// A UDP socket bound on loopback for as long as it lives; port 0 asks the
// system for any free port.
struct HeldPort {
  int fd = -1;
  int port = 0;
  explicit HeldPort(int wanted) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(wanted));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      release();
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~HeldPort() { release(); }
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  bool held() const { return fd >= 0; }
};

TEST(NetplayAddress, PortOfAnAddressText) {
  const struct {
    const char* text;
    int port;
  } cases[] = {
      {nullptr, 7777},
      {"", 7777},
      {"192.168.1.5", 7777},  // no colon
      {"192.168.1.5:", 7777},  // nothing after it
      {"192.168.1.5:0", 7777},
      {"192.168.1.5:65536", 7777},
      {"192.168.1.5:-80", 7777},
      {"192.168.1.5:99999999999999999999999", 7777},  // overflows
      {"192.168.1.5:port", 7777},
      {":8000", 8000},
      {"host:1", 1},
      {"host:65535", 65535},
      {"a:b:9000", 7777},  // the port is read after the first colon
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(c.port, hux_net_port_of(c.text));
  }
}

TEST(NetplayAddress, WithPortRewritesOnlyWhenTheWholeAddressFits) {
  const std::string host63(63, 'h'), host64(64, 'h');
  const struct {
    std::string text;
    size_t capacity;
    int port;
    int result;
    std::string after;
  } cases[] = {
      {":7777", 64, 7780, 0, "0.0.0.0:7780"},
      {"", 64, 5, 0, "0.0.0.0:5"},
      {"host", 64, 9, 0, "host:9"},
      {"10.0.0.1:77", 14, 7780, 0, "10.0.0.1:7780"},
      {"10.0.0.1:77", 13, 7780, -1, "10.0.0.1:77"},  // 10.0.0.1:7780 needs 14 bytes
      {"10.0.0.1:77", 64, 0, -1, "10.0.0.1:77"},
      {"10.0.0.1:77", 64, 65536, -1, "10.0.0.1:77"},
      {"a:1", 3, 7, -1, "a:1"},
      {host63 + ":1", 80, 2, 0, host63 + ":2"},
      // A longer host would be cut into another address.
      {host64 + ":1", 80, 2, -1, host64 + ":1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " capacity " + std::to_string(c.capacity));
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s", c.text.c_str());
    EXPECT_EQ(c.result, hux_net_with_port(buffer, c.capacity, c.port));
    EXPECT_EQ(c.after, buffer);
  }
  EXPECT_EQ(-1, hux_net_with_port(nullptr, 64, 7777));
}

TEST(NetplayPortProbe, TellsATakenPortFromAFreeOne) {
  HeldPort held(0);
  ASSERT_TRUE(held.held());
  EXPECT_FALSE(hux_net_port_is_free(held.port));
  held.release();
  EXPECT_TRUE(hux_net_port_is_free(held.port));
  // The probe holds nothing afterwards: the port can be taken at once.
  HeldPort again(held.port);
  EXPECT_TRUE(again.held());

  EXPECT_FALSE(hux_net_port_is_free(0));
  EXPECT_FALSE(hux_net_port_is_free(65536));
}

TEST(NetplayPortProbe, FreePortFromSkipsTakenPorts) {
  // Two neighbouring ports held, so the search has to step over both.
  std::unique_ptr<HeldPort> first, second;
  for (int attempt = 0; attempt < 20 && !second; attempt++) {
    first = std::make_unique<HeldPort>(0);
    if (!first->held() || first->port >= 65534) continue;
    second = std::make_unique<HeldPort>(first->port + 1);
    if (!second->held()) second.reset();
  }
  ASSERT_TRUE(second) << "no two neighbouring loopback ports could be held";
  const int base = first->port;
  const bool third_free = HeldPort(base + 2).held();
  EXPECT_EQ(third_free ? base + 2 : -1, hux_net_free_port_from(base, 3));
  EXPECT_EQ(-1, hux_net_free_port_from(base, 2));
  second.reset();
  first.reset();

  // Nothing above 65535 is tried.
  HeldPort top(65535);
  EXPECT_EQ(-1, hux_net_free_port_from(65535, 32));
}

TEST(NetplayPortProbe, DefaultBindAddressStepsOverATakenPort) {
  HeldPort held(kNetplayJoinPortFirst);  // when someone else holds it, the result is the same
  char address[64] = "";
  ASSERT_EQ(0, hux_net_default_bind_address(address, sizeof address));
  ASSERT_EQ(0, std::strncmp(address, "0.0.0.0:", 8)) << address;
  const int port = hux_net_port_of(address);
  EXPECT_GT(port, kNetplayJoinPortFirst);
  EXPECT_LT(port, kNetplayJoinPortFirst + kNetplayJoinPortCount);

  char small[15];
  EXPECT_EQ(-1, hux_net_default_bind_address(small, sizeof small));
  EXPECT_EQ(-1, hux_net_default_bind_address(nullptr, 64));
}

}  // namespace

}  // namespace netplay_address_test

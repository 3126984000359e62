// Netplay addresses of the form host ":" port, and the choice of a local UDP
// port for the game's transport before a lobby is created or joined. The
// probe binds a socket for a moment and never sends anything.
#pragma once
#include <cstddef>

constexpr int kNetplayDefaultPort = 7777;      // a lobby's port when none is given
constexpr int kNetplayJoinPortFirst = 7778;    // a joining player's bind ports:
constexpr int kNetplayJoinPortCount = 32;      // 7778..7809
constexpr int kNetplayHostPartMax = 63;        // characters of the host before ":"

// The port after the first ":" (a decimal number); 7777 when the text is null
// or empty, has no ":" or nothing behind it, or the number is outside 1..65535.
int hux_net_port_of(const char* text);

// Rewrites `buffer` as "<host>:<port>" with the text's host part (before the
// first ":"; the whole text without one; "0.0.0.0" when empty). 0 on success;
// -1 with the buffer untouched when the buffer is null, the capacity is 3 or
// less, the port is outside 1..65535, the host part is longer than 63
// characters, or the result does not fit.
int hux_net_with_port(char* buffer, size_t capacity, int port);

// True when a UDP socket can be bound to the port on this machine right now.
bool hux_net_port_is_free(int port);

// The first free port of base, base + 1, ... (`tries` ports, 32 when tries is
// below 1; never above 65535); -1 when none. A base outside 1..65535 is 7777.
int hux_net_free_port_from(int base, int tries);

// "0.0.0.0:<port>" with the first free port of 7778..7809. 0 on success; -1
// when no port is free, the buffer is null, the capacity is below 16 or the
// text does not fit.
int hux_net_default_bind_address(char* buffer, size_t capacity);

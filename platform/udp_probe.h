// Whether a local UDP port can be bound right now. The launcher uses it to
// pick a port for the game's netplay transport before a lobby is created or
// joined. Nothing is ever sent: a socket is created, bound and closed.
//
// The answer can be out of date by the time the transport binds (another
// program may take the port in between); the transport reports its own bind
// failure, so the probe only steers the choice.
#pragma once

// True when an IPv4 UDP socket could be bound to `port` on the loopback
// address (127.0.0.1) and was closed again. A port already bound on the
// any-address or on loopback answers false; one bound only on another
// interface's address is not seen from here. False for ports outside
// 1..65535 and when no socket can be created.
bool platform_udp_port_bindable(int port);

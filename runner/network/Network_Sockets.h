// The socket table the scripts' ids index, socket objects, servers, reliable UDP, the per-step
// update and the asynchronous networking event. Everything runs on the main thread under the
// re-entrant "SocketMutex".
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

constexpr int32_t NET_TABLE_SIZE = 1024;
constexpr int32_t NET_MAX_CLIENTS = 1014;

// Socket kinds.
constexpr int32_t NET_KIND_TCP = int32_t(qn::network_socket_tcp);
constexpr int32_t NET_KIND_UDP = int32_t(qn::network_socket_udp);
constexpr int32_t NET_KIND_BLUETOOTH = int32_t(qn::network_socket_bluetooth);
constexpr int32_t NET_KIND_WS = int32_t(qn::network_socket_ws);
constexpr int32_t NET_KIND_WSS = int32_t(qn::network_socket_wss);

// Event types of the networking event's "type" key.
constexpr int32_t NET_EVENT_CONNECT = 1;
constexpr int32_t NET_EVENT_DISCONNECT = 2;
constexpr int32_t NET_EVENT_DATA = 3;
constexpr int32_t NET_EVENT_NON_BLOCKING_CONNECT = 4;

void Network_RegisterBuiltins();
// Once per step, before the asynchronous events are delivered. Each connection delivers at most
// NET_MAX_PACKETS_PER_STEP packets a step; a flood's rest waits for the next steps.
void Network_Update();
// The data events the last update posted.
int32_t Network_DeliveredInLastUpdate();
// Releases every entry and the reliable-UDP records (the network floor's shut-down,
// Network_Floor.h).
void Network_CloseAll();
// The reliable-UDP clock (resends and acknowledgements, microseconds); null restores the
// runner's clock. Tests move it; connect and handshake time-outs keep the real clock.
void Network_SetClock(int64_t (*now)());

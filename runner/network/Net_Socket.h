// The socket layer over POSIX sockets: IPv4 only, sends never raise SIGPIPE, waits use poll().
// Every text it writes goes to the debug console.
#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

// The connect time-out in milliseconds (50000 by default) and the non-blocking connect switch.
int32_t Net_ConnectTimeoutMs();
void Net_SetConnectTimeoutMs(int32_t ms);
bool Net_AsyncConnect();
void Net_SetAsyncConnect(bool on);
// Whether received and written packets are dumped (-networkdebug).
bool Net_Debug();
void Net_SetDebug(bool on);

// "localhost" (exactly) is 127.0.0.1; dotted text is taken as it is; other names go through the
// resolver asking for IPv4. False when the name does not resolve.
bool Net_Resolve(const char* host, in_addr* out);
// The dotted text of the first address; empty when the name does not resolve.
std::string Net_ResolveToText(const char* host);
std::string Net_DottedText(in_addr address);

// A TCP or UDP system socket, close-on-exec; -1 on failure.
int Net_NewSocket(bool udp);
void Net_CloseSocket(int* fd);
bool Net_SetNonBlocking(int fd, bool on);
// Bind to 0.0.0.0:port with one retry after SO_REUSEADDR; the bind result.
int Net_Bind(int fd, int port);
// Connects with the connect time-out; with async set, only starts. 0 on success or when started,
// -1 on failure (the socket is then closed).
int Net_Connect(int* fd, const char* host, int port, bool async, std::string* peerText);
// 1 connected, -1 failed, 0 not yet.
int Net_PollConnect(int fd);
int32_t Net_BytesPending(int fd);
// One send of every byte it can; the send result (negative on error).
int64_t Net_Send(int fd, const void* bytes, size_t length);
// A datagram to host:port: 0 when every byte went out, -3 when fewer did, -2 on a send error, -1
// when the host does not resolve.
int Net_SendTo(int fd, const char* host, int port, const void* bytes, size_t length);
// Waits up to ms for fd to be readable (tests, synchronous waits).
bool Net_WaitReadable(int fd, int ms);
// Writes the text of errno's value, as the failure table names it.
void Net_ReportError(int error);

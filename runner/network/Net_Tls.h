// TLS for the secure WebSocket client, over the socket layer's own non-blocking sends and reads.
//
// OpenSSL's socket layer writes with write(), which raises SIGPIPE when the peer has gone; the
// connections made here write through sends that never raise it, whatever the process does with
// the signal. The client context verifies peers against the system's trust store (OpenSSL's
// default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply as they are when the connection starts).
#pragma once

struct ssl_st;

// A TLS client over fd (not owned) for host: the name or address checked against the peer's
// certificate and the name sent in the handshake. Null when OpenSSL could not make one.
ssl_st* NetTls_NewClient(int fd, const char* host);

#include "runner/network/Net_Tls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace {

int SocketOf(BIO* bio) { return int(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// Would-block asks OpenSSL to call again; any other failure is its syscall error.
int Written(BIO* bio, ssize_t n) {
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
    return int(n);
}

int SocketWrite(BIO* bio, const char* bytes, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = send(SocketOf(bio), bytes, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return Written(bio, n);
}

int SocketRead(BIO* bio, char* bytes, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = recv(SocketOf(bio), bytes, size_t(length), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return int(n);
}

long SocketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* SocketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quennet socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, SocketWrite);
            BIO_meth_set_read(m, SocketRead);
            BIO_meth_set_ctrl(m, SocketControl);
        }
        return m;
    }();
    return method;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The client context, made again when the trust store's environment changed since the last one
// (connections still open keep theirs: each holds a count of its context).
SSL_CTX* ClientContext() {
    static SSL_CTX* context = nullptr;
    static std::string madeFor;
    const std::string store = Environment("SSL_CERT_FILE") + '\n' + Environment("SSL_CERT_DIR");
    if (context != nullptr && store == madeFor) return context;
    SSL_CTX_free(context);
    context = SSL_CTX_new(TLS_client_method());
    madeFor = store;
    if (context == nullptr) return nullptr;
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The client writes from a queue that grows while a write waits, and takes what each write
    // managed off its front.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

}  // namespace

ssl_st* NetTls_NewClient(int fd, const char* host) {
    SSL_CTX* context = ClientContext();
    const BIO_METHOD* method = SocketMethod();
    if (context == nullptr || method == nullptr) return nullptr;
    SSL* ssl = SSL_new(context);
    BIO* bio = BIO_new(method);
    if (ssl == nullptr || bio == nullptr) {
        SSL_free(ssl);
        BIO_free(bio);
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);  // one reference for both directions
    SSL_set_tlsext_host_name(ssl, host);
    in_addr address{};
    if (inet_pton(AF_INET, host, &address) == 1)
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
    else
        SSL_set1_host(ssl, host);
    return ssl;
}

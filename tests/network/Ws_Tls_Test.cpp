// The secure WebSocket client against a TLS peer of our own on 127.0.0.1, with a throwaway
// self-signed certificate made here through OpenSSL's API.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>

#include "runner/network/Net_Frames.h"
#include "runner/network/Ws_Client.h"
#include "tests/network/Net_TestSupport.h"

namespace {

// A key and a certificate for "localhost", valid for a day.
struct Credentials {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Credentials() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(cert, key, EVP_sha256());
    }
    ~Credentials() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    bool WriteCertificate(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return false;
        const bool ok = PEM_write_X509(f, cert) == 1;
        std::fclose(f);
        return ok;
    }
};

// One wss connection served on a thread of its own: the TLS handshake and the WebSocket upgrade,
// then, when told, one ping and a reset (the socket closed with linger 0, no TLS close).
class TlsPeer {
public:
    explicit TlsPeer(const Credentials& credentials) {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, credentials.cert);
        SSL_CTX_use_PrivateKey(m_context, credentials.key);
        m_listen = ListenOnLoopback(&m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TlsPeer() {
        Tell(Order::Stop);
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        SSL_CTX_free(m_context);
    }
    int Port() const { return m_port; }
    // Sends a ping and resets the connection; true once it is done (bounded).
    bool PingThenReset() {
        Tell(Order::PingThenReset);
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_reset; });
    }

private:
    enum class Order { None, PingThenReset, Stop };
    void Tell(Order order) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_order != Order::Stop) m_order = order;
        m_changed.notify_all();
    }
    void Serve() {
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0) return;
        const timeval patience{20, 0};  // a client that never speaks cannot hold the thread
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1 && Upgrade(ssl)) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_order != Order::None; });
            if (m_order == Order::PingThenReset) {
                const std::vector<uint8_t> ping = Net_EncodeWsFrame(reinterpret_cast<const uint8_t*>("hi"), 2, 9);
                SSL_write(ssl, ping.data(), int(ping.size()));
                const linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
        }
        SSL_free(ssl);
        close(fd);
        std::lock_guard<std::mutex> lock(m_lock);
        m_reset = true;
        m_changed.notify_all();
    }
    static bool Upgrade(SSL* ssl) {
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) return false;
            request.append(chunk, size_t(n));
        }
        const WsUpgrade upgrade =
            Net_CheckUpgrade(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        return upgrade.ok && SSL_write(ssl, upgrade.response.data(), int(upgrade.response.size())) > 0;
    }

    SSL_CTX* m_context = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    Order m_order = Order::None;
    bool m_reset = false;
};

// SIGPIPE at its default action (ending the process), blocked on this thread and the threads it
// starts, so that a raise waits as pending instead of ending the test run; both restored after.
class SigpipeWatch {
public:
    SigpipeWatch() {
        m_action = std::signal(SIGPIPE, SIG_DFL);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_mask);
    }
    ~SigpipeWatch() {
        Raised();
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        std::signal(SIGPIPE, m_action);
    }
    // Whether SIGPIPE was raised since the last call; takes it off the pending set.
    bool Raised() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{0, 0};
        return sigtimedwait(&pipe, nullptr, &now) == SIGPIPE;
    }

private:
    void (*m_action)(int) = SIG_DFL;
    sigset_t m_mask;
};

}  // namespace

// The peer resets the connection right after a ping: the client reads the ping, then the reset,
// and its pong is written to a connection that is gone. That write must fail as an error, not
// raise SIGPIPE.
TEST_F(NetworkLoopback, ATlsPeerThatResetsWhileTheClientWritesDoesNotRaiseSigpipe) {
    SigpipeWatch watch;
    const Credentials credentials;
    const std::string certFile = m_root.Path() + "/peer-cert.pem";
    ASSERT_TRUE(credentials.WriteCertificate(certFile));
    setenv("SSL_CERT_FILE", certFile.c_str(), 1);
    {
        TlsPeer peer(credentials);
        WebSocketURL url;
        url.secure = true;
        url.host = "localhost";
        url.port = uint16_t(peer.Port());
        WebSocketClient client(3, url, "");
        ASSERT_EQ(client.WaitForConnection(20000), 1) << DebugText();
        ASSERT_TRUE(peer.PingThenReset());
        // The reset has reached the client's socket once it reads as hung up.
        pollfd p{client.Fd(), POLLIN, 0};
        for (int round = 0; round < 200 && (p.revents & (POLLHUP | POLLERR)) == 0; ++round) poll(&p, 1, 50);
        ASSERT_NE(p.revents & (POLLHUP | POLLERR), 0);
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        bool text = false;
        EXPECT_FALSE(client.Receive(&bytes, &length, &text));
        EXPECT_FALSE(watch.Raised()) << "a write to the reset connection raised SIGPIPE";
        EXPECT_EQ(client.GetState(), 2);
        EXPECT_NE(DebugText().find("Socket(3): WebSocket connection lost\n"), std::string::npos) << DebugText();
    }
    unsetenv("SSL_CERT_FILE");
}

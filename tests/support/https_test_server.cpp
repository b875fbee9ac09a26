/*
 * Puts TLS in front of a plain HTTP test server. The constructor makes a key and certificate,
 * loads them into the shared TLS context, writes the certificate out as PEM and only then starts
 * the listener. Each accepted connection runs serve, which does the handshake, opens its own
 * loopback connection to the plain server and copies bytes both ways until one side ends or the
 * stop flag is raised. The client socket is non-blocking, so the handshake and the writes wait in
 * wait_for_tls, while reads go back to the poll in the relay loop.
 */
#include "support/https_test_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace tolvarin::test {
namespace {

// The longest an idle relay sleeps in poll before it looks at the stop flag again.
constexpr int kServerStopCheckMs = 50;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file descriptor closed when it goes.
class Fd {
public:
    // A negative descriptor is accepted and never closed, so the result of a failed connect can be
    // wrapped first and tested afterwards.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate stands as both issuer and subject in the context, because it signs itself.
// X509_add_ext stores a copy, so the extension is freed here in either case, before require can
// throw.
void add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    require(extension != nullptr, "extension");
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    require(added == 1, "extension");
}

// A P-256 key and a certificate signed by itself, valid for a day, naming
// the hosts and 127.0.0.1. It is its own root, so trusting the file is all a
// client needs.
std::pair<std::unique_ptr<EVP_PKEY, KeyDeleter>, std::unique_ptr<X509, CertDeleter>> self_signed(
    const std::vector<std::string>& host_names) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    require(cert != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting 60 seconds back keeps the certificate valid for a clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tolvarin test server"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    std::string names;
    for (const std::string& host : host_names) names += "DNS:" + host + ",";
    names += "IP:127.0.0.1";
    add_extension(cert.get(), NID_subject_alt_name, names);
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    // "hash" is computed from the certificate's public key, so X509_set_pubkey has to come before
    // it.
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, hence the test for more than zero.
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");
    return {std::move(key), std::move(cert)};
}

// Waits until the TLS connection can go on after `result`; false when it
// failed, the peer left, or the server stops.
bool wait_for_tls(SSL* ssl, int result, int fd, const StopFlag& stop) {
    const int error = SSL_get_error(ssl, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    else return false;
    return wait_ready(fd, events, stop);
}

// After a wait the same bytes are offered again, as OpenSSL requires when a write is retried; the
// view only shrinks once SSL_write reports progress.
bool tls_write_all(SSL* ssl, int fd, std::string_view bytes, const StopFlag& stop) {
    while (!bytes.empty()) {
        const int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (!wait_for_tls(ssl, n, fd, stop)) {
            return false;
        }
    }
    return true;
}

}  // namespace

HttpsTestServer::HttpsTestServer(std::vector<std::string> host_names, HttpTestServer::Handler handler)
    : host_names_(std::move(host_names)),
      ca_file_(dir_.path() / "test-root.pem"),
      context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
      plain_(std::move(handler)) {
    require(context_ != nullptr, "context");
    // OpenSSL writes to the socket itself; a client that hangs up early must
    // not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto [key, cert] = self_signed(host_names_);
    require(SSL_CTX_use_certificate(context_.get(), cert.get()) == 1, "certificate");
    require(SSL_CTX_use_PrivateKey(context_.get(), key.get()) == 1, "key");
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(ca_file_.c_str(), "w"));
    require(out != nullptr && PEM_write_X509(out.get(), cert.get()) == 1, "file");
    // Closing flushes the PEM text, so the file is complete before the constructor returns.
    out.reset();
    listener_ = std::make_unique<LoopbackListener>([this](int fd, const StopFlag& stop) { serve(fd, stop); });
}

// The listener goes first, while the context and the plain server that serve uses still exist.
HttpsTestServer::~HttpsTestServer() { listener_.reset(); }

std::vector<std::string> HttpsTestServer::connect_to() const {
    std::vector<std::string> entries;
    for (const std::string& host : host_names_) {
        entries.push_back(host + ":443:127.0.0.1:" + std::to_string(port()));
    }
    return entries;
}

// Ends TLS on `fd` and relays the plain bytes to and from the server behind.
void HttpsTestServer::serve(int fd, const StopFlag& stop) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context_.get()));
    // SSL_set_fd does not hand over ownership: freeing the SSL leaves the descriptor open.
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
    for (;;) {
        const int accepted = SSL_accept(ssl.get());
        if (accepted == 1) break;
        if (!wait_for_tls(ssl.get(), accepted, fd, stop)) return;
    }
    // Connecting only after the handshake means that a client which rejects the certificate never
    // shows up at the plain server.
    const Fd inner(connect_loopback(plain_.port()));
    if (inner.get() < 0) return;

    std::array<char, 65536> chunk;
    while (!stop.stopped()) {
        // Bytes that TLS has already decrypted do not show on the socket.
        if (SSL_pending(ssl.get()) == 0) {
            pollfd p[2] = {{fd, POLLIN, 0}, {inner.get(), POLLIN, 0}};
            const int n = ::poll(p, 2, kServerStopCheckMs);
            // A timeout or an interrupted poll leaves both revents at zero, so the loop reaches
            // the continue below and checks the stop flag.
            if (n < 0 && errno != EINTR) break;
            if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                // Zero means the plain server closed its side. Ending the relay here passes that
                // on, which is how a body without a length gets its end.
                const ssize_t got = ::recv(inner.get(), chunk.data(), chunk.size(), 0);
                if (got <= 0) break;
                if (!tls_write_all(ssl.get(), fd, std::string_view(chunk.data(), static_cast<std::size_t>(got)),
                                   stop)) {
                    break;
                }
            }
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        }
        const int got = SSL_read(ssl.get(), chunk.data(), static_cast<int>(chunk.size()));
        if (got > 0) {
            if (!send_all(inner.get(), std::string_view(chunk.data(), static_cast<std::size_t>(got)), stop)) break;
            continue;
        }
        // A readable socket may hold only part of a TLS record, or one without application data;
        // then SSL_read wants more and the loop polls again.
        const int error = SSL_get_error(ssl.get(), got);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
    }
    // Sends close_notify without waiting for the client's own.
    SSL_shutdown(ssl.get());
}

}  // namespace tolvarin::test

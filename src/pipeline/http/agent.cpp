#include "pipeline/http/agent.h"

#include <array>
#include <mutex>

#include "pipeline/http/curl_handles.h"
#include "pipeline/http/easy_pool.h"

namespace tolvarin::http {

// A libcurl share handle that lets the agent's requests on any thread reuse
// each other's name look-ups and TLS sessions. Connections are not shared:
// libcurl's shared connection cache is not safe across threads (use after
// free in the versions we run on); the pool of handles reuses them instead.
struct Agent::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() {
        curl::ensure_initialised();
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() { curl_share_cleanup(handle); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Share*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Share*>(self)->locks[data].unlock(); }
};

std::expected<std::shared_ptr<const Agent>, HttpError> Agent::create(std::optional<proxy::ProxyServer> route,
                                                                    AgentOptions options) {
    std::string proxy_url;
    if (route) {
        // Credentials travel in their own options so that no libcurl text
        // can ever show them.
        proxy_url = route->url(proxy::Credentials::Without);
        curl::ensure_initialised();
        curl::Url check(curl_url());
        if (!check || curl_url_set(check.get(), CURLUPART_URL, proxy_url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                          CURLUE_OK) {
            return std::unexpected(HttpError::proxy("the proxy " + route->address() + " is not valid"));
        }
    }
    return std::shared_ptr<const Agent>(new Agent(std::move(route), std::move(proxy_url), std::move(options)));
}

Agent::Agent(std::optional<proxy::ProxyServer> route, std::string proxy_url, AgentOptions options)
    : route_(std::move(route)),
      proxy_url_(std::move(proxy_url)),
      options_(std::move(options)),
      share_(std::make_unique<Share>()),
      pool_(std::make_unique<EasyPool>()) {}

Agent::~Agent() = default;

PooledEasy Agent::checkout(std::string_view url) const {
    std::string origin = origin_of(url);
    curl::Easy easy = pool_->take(origin);
    if (!easy) easy = curl::new_easy();
    configure(easy.get());
    return PooledEasy(shared_from_this(), *pool_, std::move(origin), std::move(easy));
}

std::size_t Agent::idle_handles() const { return pool_->idle(); }

void Agent::configure(void* handle) const {
    CURL* easy = static_cast<CURL*>(handle);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_->handle);
    // Worker threads must never see SIGALRM from name look-ups.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

    // An empty proxy turns libcurl's own reading of the proxy variables off;
    // the route is decided by the network state alone.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy_url_.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (route_) {
        if (route_->username) curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, route_->username->c_str());
        if (route_->password) curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, route_->password->c_str());
        // CONNECT answers are the proxy's business, not part of the response.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }

    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options_.protocols.c_str());
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, options_.redirect_protocols.c_str());
    if (options_.max_redirects > 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
    } else {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (options_.connect_timeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    }
    if (options_.receive_buffer > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, options_.receive_buffer);
    if (!options_.ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, options_.ca_file.c_str());
    }
}

}  // namespace tolvarin::http

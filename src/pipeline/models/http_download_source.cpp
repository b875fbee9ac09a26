#include "pipeline/models/http_download_source.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include "pipeline/http/curl_failure.h"
#include "pipeline/http/curl_handles.h"
#include "pipeline/http/map_error.h"
#include "pipeline/models/byte_pipe.h"
#include "pipeline/models/sha256.h"

namespace tolvarin::whisper_model {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl hands over at most this much per callback.
constexpr long kReceiveBuffer = 256 * 1024;
// Received bytes waiting for the reader. Receiving runs on its own thread so
// that it overlaps with the reader's writing and hashing.
constexpr std::size_t kPipeCapacity = 1024 * 1024;
// The longest single wait for the socket, so deadlines are noticed.
constexpr std::chrono::milliseconds kLongestWait{1000};

http::HttpError cancelled() { return http::HttpError::failed("the request was cancelled"); }

http::AgentOptions agent_options(const DownloadOptions& options) {
    http::AgentOptions agent;
    agent.max_redirects = options.max_redirects;
    agent.connect_timeout = options.connect_timeout;
    agent.protocols = options.plain_http_for_tests ? "http,https" : "https";
    agent.redirect_protocols = "https";
    agent.receive_buffer = kReceiveBuffer;
    agent.ca_file = options.ca_file;
    return agent;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// One transfer, driven on its own thread through a multi handle (whose
// wake-up lets the reader, or the source's cancel, end it at once). The body
// flows to the reader through a bounded pipe.
class CurlTransfer final : public BodyReader {
public:
    CurlTransfer(http::Agents::Lease lease, const DownloadOptions& options, std::stop_token cancel)
        : lease_(std::move(lease)),
          options_(options),
          easy_(http::curl::new_easy()),
          multi_(curl_multi_init()),
          pipe_(kPipeCapacity),
          on_cancel_(std::move(cancel), [this] {
              stop_.store(true);
              if (multi_) curl_multi_wakeup(multi_.get());
          }) {}

    ~CurlTransfer() override {
        stop_.store(true);
        pipe_.abandon();
        if (multi_) curl_multi_wakeup(multi_.get());
        if (worker_.joinable()) worker_.join();
    }
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Starts the request and waits for the head of the final response.
    std::expected<DownloadResponse, http::HttpError> start(const std::string& url) {
        CURL* easy = easy_.get();
        lease_.agent->configure(easy);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        for (const std::string& entry : options_.connect_to) {
            curl_slist* grown = curl_slist_append(connect_to_.get(), entry.c_str());
            if (grown == nullptr) return std::unexpected(http::HttpError::failed("the download could not be started"));
            (void)connect_to_.release();
            connect_to_.reset(grown);
        }
        if (connect_to_) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to_.get());
        if (!multi_ || curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
            return std::unexpected(http::HttpError::failed("the download could not be started"));
        }
        try {
            worker_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            curl_multi_remove_handle(multi_.get(), easy);
            return std::unexpected(http::HttpError::failed("failed to spawn thread"));
        }

        std::unique_lock lock(mutex_);
        state_changed_.wait(lock, [this] { return head_done_ || finished_; });
        if (!head_done_) return std::unexpected(error_locked());
        // A failure after the head belongs to the body and shows when it is read.
        DownloadResponse response;
        response.status = status_;
        response.length = length_;
        return response;
    }

    std::expected<std::size_t, http::HttpError> read(std::span<char> into) override {
        if (into.empty()) return 0;
        if (const std::size_t n = pipe_.read(into); n > 0) return n;
        std::lock_guard lock(mutex_);
        // A cancelled transfer closes its pipe too, short of the body's end.
        if (timed_out_ || failure_ || cancelled_) return std::unexpected(error_locked());
        return 0;
    }

    bool hashes_body() const override { return true; }

    // The pipe reads empty only after the worker has closed it, past its
    // last touch of the digest.
    std::string body_digest() override { return digest_.hex_digest(); }

private:
    // The worker thread: runs the transfer to its end, a deadline or a stop.
    void run() {
        const auto head_deadline = Clock::now() + options_.head_timeout;
        CURLcode result = CURLE_OK;
        bool timed_out = false;
        bool stopped = false;
        for (;;) {
            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            bool done = false;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (done) break;
            if (stop_.load()) {
                stopped = true;
                break;
            }
            const auto deadline = head_seen_ ? body_deadline_ : head_deadline;
            const auto now = Clock::now();
            if (now >= deadline) {
                timed_out = true;
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(std::min(left, kLongestWait).count()),
                            nullptr);
        }

        std::optional<http::TransportFailure> failure;
        if (!timed_out && result != CURLE_OK) failure = http::curl::classify(easy_.get(), result, error_buffer_);
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle(multi_.get(), easy_.get());
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            timed_out_ = timed_out;
            cancelled_ = stopped;
            failure_ = std::move(failure);
            // A transfer that ended without announcing its head (a 3xx that
            // was not followed after all) still has its status.
            if (!head_done_ && !timed_out && !stopped && result == CURLE_OK) {
                head_done_ = true;
                status_ = static_cast<std::uint16_t>(status);
            }
        }
        state_changed_.notify_all();
        pipe_.close();
    }

    http::HttpError error_locked() const {
        if (timed_out_) return http::HttpError::timeout();
        if (cancelled_) return cancelled();
        if (failure_) return http::map_err(*failure_, lease_.route);
        return http::HttpError::failed("the download ended without an answer");
    }

    // The head of the final response is complete at its blank line, unless
    // it is an interim answer or a redirect that libcurl goes on to follow.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlTransfer*>(user);
        const size_t n = size * count;
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            self->location_seen_ = false;
        } else if (starts_with_ignoring_case(line, "location:")) {
            self->location_seen_ = true;
        } else if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
            const bool interim = status >= 100 && status < 200;
            const bool followed =
                status >= 300 && status < 400 && self->location_seen_ && self->options_.max_redirects > 0;
            if (!interim && !followed) self->announce_head(status);
        }
        return n;
    }

    void announce_head(long status) {
        curl_off_t length = -1;
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        head_seen_ = true;
        body_deadline_ = Clock::now() + options_.body_timeout;
        {
            std::lock_guard lock(mutex_);
            head_done_ = true;
            status_ = static_cast<std::uint16_t>(status);
            if (length >= 0) length_ = static_cast<std::uint64_t>(length);
        }
        state_changed_.notify_all();
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlTransfer*>(user);
        const size_t n = size * count;
        const std::span<const char> bytes(data, n);
        // Hashed here, from libcurl's own buffer, beside the reader's writing.
        self->digest_.update(bytes);
        // A reader that is gone stops the transfer.
        return self->pipe_.write(bytes) ? n : 0;
    }

    http::Agents::Lease lease_;  // keeps the agent (and its connections) alive
    DownloadOptions options_;
    http::curl::Easy easy_;
    http::curl::Slist connect_to_;  // must outlive the transfer that reads it
    http::curl::Multi multi_;
    BytePipe pipe_;
    std::atomic<bool> stop_{false};
    // After what it wakes; runs at once when the source was cancelled before.
    std::stop_callback<std::function<void()>> on_cancel_;
    char error_buffer_[CURL_ERROR_SIZE] = {};

    // Touched only on the worker thread (the digest until the pipe closes).
    Sha256 digest_;
    bool location_seen_ = false;
    bool head_seen_ = false;
    Clock::time_point body_deadline_{};

    mutable std::mutex mutex_;
    std::condition_variable state_changed_;
    bool head_done_ = false;  // guarded by mutex_, as are the fields below
    bool finished_ = false;
    bool timed_out_ = false;
    bool cancelled_ = false;
    std::uint16_t status_ = 0;
    std::optional<std::uint64_t> length_;
    std::optional<http::TransportFailure> failure_;

    std::thread worker_;  // last: started after everything it uses exists
};

}  // namespace


HttpDownloadSource::HttpDownloadSource(std::shared_ptr<proxy::Network> network, DownloadOptions options)
    : options_(std::move(options)), agents_(std::move(network), agent_options(options_)) {}

std::expected<DownloadResponse, http::HttpError> HttpDownloadSource::get(std::string_view url) {
    if (cancelled_.stop_requested()) return std::unexpected(cancelled());
    auto lease = agents_.for_url(url);
    if (!lease) return std::unexpected(lease.error());
    auto transfer = std::make_unique<CurlTransfer>(*std::move(lease), options_, cancelled_.get_token());
    auto response = transfer->start(std::string(url));
    if (!response) return std::unexpected(response.error());
    response->body = std::move(transfer);
    return response;
}

void HttpDownloadSource::cancel() { cancelled_.request_stop(); }

}  // namespace tolvarin::whisper_model

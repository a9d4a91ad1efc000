#include "platform/network/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/network/BaseUrl.h"

#ifndef TQ_VERSION
#define TQ_VERSION "0.0.0"
#endif

namespace tq {

namespace {

std::once_flag gGlobalInitOnce;
CURLcode gGlobalInitResult = CURLE_FAILED_INIT;

using Clock = std::chrono::steady_clock;

// One request from get() to its handler. Owned by the pending list, then by the worker.
struct Request {
    std::string url;
    Http::Handler handler;
    HttpResponse response;
    size_t maxBodyBytes = 0;
    bool bodyAllocFailed = false;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// libcurl's write callback: keeps at most maxBodyBytes, then stops the transfer (returning
// less than was offered makes curl end it with CURLE_WRITE_ERROR, which we read as "cut").
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* req = static_cast<Request*>(user);
    const size_t len = size * count;
    try {
        const size_t room = req->maxBodyBytes - std::min(req->maxBodyBytes, req->response.body.size());
        if (len > room) {
            req->response.body.append(data, room);
            req->response.bodyTruncated = true;
            return 0;
        }
        req->response.body.append(data, len);
        return len;
    } catch (...) {  // no exception may cross libcurl's C frames
        req->bodyAllocFailed = true;
        return 0;
    }
}

// The host of an absolute URL, or an error text when curl's own parser refuses the URL
// (a raw space, no scheme, ...). Parsed here so the fault is reported plainly.
bool hostOf(const std::string& url, std::string& host, std::string& error) {
    CURLU* u = curl_url();
    if (!u) {
        error = "out of memory";
        return false;
    }
    bool ok = false;
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    if (rc == CURLUE_OK) {
        char* h = nullptr;
        rc = curl_url_get(u, CURLUPART_HOST, &h, 0);
        if (rc == CURLUE_OK && h) {
            host = h;
            ok = true;
        }
        curl_free(h);
    }
    if (!ok) error = std::string("malformed address: ") + curl_url_strerror(rc);
    curl_url_cleanup(u);
    return ok;
}

// The part of u, or "" when it is not there.
std::string urlPart(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(u, part, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

}  // namespace

bool parseUrlParts(const std::string& url, UrlParts& parts, std::string& why) {
    CURLU* u = curl_url();
    if (!u) {
        why = "out of memory";
        return false;
    }
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    if (rc == CURLUE_OK) {
        parts = {urlPart(u, CURLUPART_HOST), urlPart(u, CURLUPART_PORT), urlPart(u, CURLUPART_USER),
                 urlPart(u, CURLUPART_PASSWORD)};
    } else {
        why = std::string("not a valid address: ") + curl_url_strerror(rc);
    }
    curl_url_cleanup(u);
    return rc == CURLUE_OK;
}

struct Http::Impl {
    Impl(Log& l, HttpSettings s) : log(l), settings(s) {}

    Log& log;
    HttpSettings settings;
    CURLM* multi = nullptr;
    std::thread worker;

    // Shared between callers and the worker.
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Request>> pending;  // capacity reserved: never reallocates
    size_t inFlight = 0;                            // accepted, handler not yet called
    bool stopping = false;
    bool broken = false;

    // Worker only.
    std::vector<std::unique_ptr<Request>> incoming;  // taken from pending, not yet started
    std::vector<std::unique_ptr<Request>> active;    // inside curl

    void callHandler(Request& req) {
        if (!req.handler) return;
        try {
            req.handler(req.response);
        } catch (const std::exception& e) {
            log.error(std::string("HTTP completion handler threw: ") + e.what());
        } catch (...) {
            log.error("HTTP completion handler threw");
        }
    }

    // Hands a request that has left curl (or never entered it) to its handler.
    void finish(std::unique_ptr<Request> req) {
        {
            std::lock_guard lock(mutex);
            --inFlight;
        }
        callHandler(*req);
    }

    void failEarly(std::unique_ptr<Request> req, std::string error) {
        req->response.error = std::move(error);
        finish(std::move(req));
    }

    void start(std::unique_ptr<Request> req) {
        std::string host, error;
        if (!hostOf(req->url, host, error)) return failEarly(std::move(req), error);
        // RFC 6761: names under .invalid never resolve; answer at once instead of asking
        // a name server (the default reporting address is such a name).
        if (host == "invalid" || endsWithNoCase(host, ".invalid"))
            return failEarly(std::move(req), "host not found: " + host + " (a .invalid name)");

        CURL* e = curl_easy_init();
        if (!e) return failEarly(std::move(req), "could not create a transfer");
        req->easy = e;
        curl_easy_setopt(e, CURLOPT_URL, req->url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // Cleaning up a transfer that is still resolving must not wait for the resolver
        // thread (that wait is unbounded); curl detaches it instead.
        curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "TumbleQuarry/" TQ_VERSION);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, req.get());
        curl_easy_setopt(e, CURLOPT_PRIVATE, req.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, req->errorBuffer);
        active.push_back(std::move(req));  // within reserved capacity: no allocation
        const CURLMcode mc = curl_multi_add_handle(multi, e);
        if (mc != CURLM_OK) {
            auto owned = take(e);
            curl_easy_cleanup(e);
            owned->easy = nullptr;
            failEarly(std::move(owned), std::string("could not start: ") + curl_multi_strerror(mc));
        }
    }

    std::unique_ptr<Request> take(CURL* e) {
        auto it = std::find_if(active.begin(), active.end(), [e](const auto& r) { return r->easy == e; });
        std::unique_ptr<Request> req = std::move(*it);
        active.erase(it);
        return req;
    }

    void collectDone() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* e = msg->easy_handle;
            const CURLcode rc = msg->data.result;  // msg dies with remove_handle below
            auto req = take(e);
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            req->response.status = status;
            const bool cut = rc == CURLE_WRITE_ERROR && req->response.bodyTruncated && !req->bodyAllocFailed;
            if (rc != CURLE_OK && !cut) {
                std::string text = curl_easy_strerror(rc);
                if (req->bodyAllocFailed) text = "out of memory reading the body";
                else if (req->errorBuffer[0]) text += std::string(": ") + req->errorBuffer;
                req->response.error = std::move(text);
            }
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
            req->easy = nullptr;
            finish(std::move(req));
        }
    }

    void abortActive(const char* why) {
        while (!active.empty()) {
            std::unique_ptr<Request> req = std::move(active.back());
            active.pop_back();
            if (req->easy) {
                curl_multi_remove_handle(multi, req->easy);
                curl_easy_cleanup(req->easy);
                req->easy = nullptr;
            }
            req->response.error = why;
            finish(std::move(req));
        }
    }

    // The worker is going away for good (a fault): later get() calls are refused, and every
    // request already accepted still gets its one handler call.
    void failAll() noexcept {
        std::vector<std::unique_ptr<Request>> waiting;
        {
            std::lock_guard lock(mutex);
            broken = true;
            waiting.swap(pending);
        }
        try {
            const char* why = "aborted: the HTTP worker stopped";
            for (auto& req : incoming)
                if (req) active.push_back(std::move(req));
            incoming.clear();
            for (auto& req : waiting) active.push_back(std::move(req));
            abortActive(why);
        } catch (...) {
            // Out of memory while failing: the handlers left are not called, inFlight stays
            // up, and get() refuses from now on, so nothing waits for them.
        }
    }

    void run() {
        bool stopSeen = false;
        Clock::time_point deadline{};
        for (;;) {
            {
                std::lock_guard lock(mutex);
                incoming.swap(pending);
                if (stopping && !stopSeen) {
                    stopSeen = true;
                    deadline = Clock::now() + std::chrono::milliseconds(std::max(0L, settings.shutdownGraceMs));
                }
            }
            for (auto& req : incoming)
                if (req) start(std::move(req));
            incoming.clear();

            int running = 0;
            curl_multi_perform(multi, &running);
            collectDone();

            int waitMs = 1000;
            if (stopSeen) {
                const auto now = Clock::now();
                if (active.empty() || now >= deadline) break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
                waitMs = static_cast<int>(std::clamp<long long>(left, 1, 1000));
            }
            // Wakes early on curl's own timers, socket activity or curl_multi_wakeup().
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        abortActive("aborted: the HTTP client shut down");
    }
};

void Http::initGlobal() {
    std::call_once(gGlobalInitOnce, [] { gGlobalInitResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Http::Http(Log& log, HttpSettings settings) : impl_(std::make_unique<Impl>(log, settings)) {
    Impl& m = *impl_;
    if (m.settings.maxInFlight == 0) m.settings.maxInFlight = 1;
    m.pending.reserve(m.settings.maxInFlight);
    m.incoming.reserve(m.settings.maxInFlight);
    m.active.reserve(m.settings.maxInFlight);
    initGlobal();
    if (gGlobalInitResult != CURLE_OK) {
        m.broken = true;
        log.error(std::string("HTTP client off: curl_global_init failed: ") + curl_easy_strerror(gGlobalInitResult));
        return;
    }
    m.multi = curl_multi_init();
    if (!m.multi) {
        m.broken = true;
        log.error("HTTP client off: curl_multi_init failed");
        return;
    }
    try {
        m.worker = std::thread([&m] {
            try {
                m.run();
            } catch (const std::exception& e) {
                m.log.error(std::string("HTTP worker stopped: ") + e.what());
                m.failAll();
            } catch (...) {
                m.log.error("HTTP worker stopped");
                m.failAll();
            }
        });
    } catch (const std::exception& e) {
        m.broken = true;
        log.error(std::string("HTTP client off: no worker thread: ") + e.what());
    }
}

Http::~Http() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    if (impl_->multi) curl_multi_wakeup(impl_->multi);
    if (impl_->worker.joinable()) impl_->worker.join();
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

Http::Start Http::get(const std::string& url, Handler handler) noexcept {
    Impl& m = *impl_;
    std::unique_ptr<Request> req;
    try {
        req = std::make_unique<Request>();
        req->url = url;
        req->handler = std::move(handler);
        req->maxBodyBytes = m.settings.maxBodyBytes;
    } catch (...) {
        return Start::Dropped;  // out of memory: nothing to tell the handler with
    }
    const char* reason = nullptr;
    {
        std::lock_guard lock(m.mutex);
        if (m.stopping) reason = "dropped: the HTTP client is shutting down";
        else if (m.broken) reason = "dropped: the HTTP client is off";
        else if (m.inFlight >= m.settings.maxInFlight) reason = "dropped: too many requests in flight";
        else {
            m.pending.push_back(std::move(req));  // within reserved capacity: no allocation
            ++m.inFlight;
        }
    }
    if (!reason) {
        curl_multi_wakeup(m.multi);
        return Start::Started;
    }
    try {
        req->response.error = reason;
    } catch (...) {
    }
    m.callHandler(*req);
    return Start::Dropped;
}

size_t Http::inFlight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->inFlight;
}

const HttpSettings& Http::settings() const { return impl_->settings; }

}  // namespace tq

// The HTTP client in the browser: each GET is one of the browser's own fetches, started at
// once and answered on the main thread between frames (the page has no worker thread). The
// contract is the desktop client's: every request gets exactly one call of its handler, at
// most maxInFlight are outstanding, bodies are cut at maxBodyBytes, nothing is retried.
// The browser follows redirects by itself and applies its cross-origin rules.
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/network/BaseUrl.h"
#include "platform/network/Http.h"

// The browser's own address parser (as the desktop asks curl's): host, port, user and
// password of url one a line, or "" when the browser cannot read it as an address.
EM_JS(char*, tq_web_url_parts, (const char* url), {
    try {
        const u = new URL(UTF8ToString(url));
        return stringToNewUTF8(u.hostname + "\n" + u.port + "\n" + u.username + "\n" + u.password);
    } catch (e) {
        return stringToNewUTF8("");
    }
});

namespace tq {

namespace {

bool startsWithNoCase(const std::string& s, const char* head) {
    const size_t n = std::strlen(head);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != head[i]) return false;
    return true;
}

// The same refusals as the desktop client: an absolute http(s) address with no raw space or
// control character in it.
const char* urlFault(const std::string& url) {
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
        return "malformed address: only http and https are sent";
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return "malformed address: a raw space or control character";
    const size_t hostStart = url.find("//") + 2;
    if (hostStart >= url.size() || url[hostStart] == '/') return "malformed address: no host";
    return nullptr;
}

}  // namespace

struct Http::Impl {
    struct Request {
        Impl* owner = nullptr;
        std::string url;
        Handler handler;
        HttpResponse response;
        emscripten_fetch_t* fetch = nullptr;
    };

    Impl(Log& l, HttpSettings s) : log(l), settings(s) {}
    Log& log;
    HttpSettings settings;
    // Requests started and not yet answered; each is deleted once its handler has run.
    std::vector<Request*> active;
    bool stopping = false;

    void callHandler(Request& req) {
        if (!req.handler) return;
        try {
            req.handler(req.response);
        } catch (const std::exception& e) {
            log.error(std::string("HTTP handler threw: ") + e.what());
        } catch (...) {
            log.error("HTTP handler threw");
        }
    }

    void finish(Request* req) {
        active.erase(std::remove(active.begin(), active.end(), req), active.end());
        if (req->fetch) emscripten_fetch_close(req->fetch);
        req->fetch = nullptr;
        callHandler(*req);
        delete req;
    }

    void keepBody(Request& req, const emscripten_fetch_t* f) {
        const size_t size = static_cast<size_t>(f->numBytes);
        const size_t keep = std::min(size, settings.maxBodyBytes);
        if (f->data && keep > 0) req.response.body.assign(f->data, keep);
        req.response.bodyTruncated = size > keep;
    }

    static void onDone(emscripten_fetch_t* f) {
        auto* req = static_cast<Request*>(f->userData);
        req->response.status = f->status;
        req->owner->keepBody(*req, f);
        if (f->status == 0) req->response.error = "no answer";
        req->owner->finish(req);
    }

    // An answer with an error status is still an answer, as on the desktop; status 0 is none
    // (refused, timed out, or blocked by the browser's cross-origin rules).
    static void onFailed(emscripten_fetch_t* f) {
        auto* req = static_cast<Request*>(f->userData);
        req->response.status = f->status;
        if (f->status == 0)
            req->response.error = "no answer (connection refused, timeout or blocked by the browser)";
        else
            req->owner->keepBody(*req, f);
        req->owner->finish(req);
    }

    // A request refused after get() accepted it is answered on the next turn of the page's
    // event loop, so an accepted request's handler never runs inside get().
    static void answerLater(void* arg) {
        auto* req = static_cast<Request*>(arg);
        req->owner->finish(req);
    }
};

void Http::initGlobal() {}

Http::Http(Log& log, HttpSettings settings) : impl_(std::make_unique<Impl>(log, settings)) {
    if (impl_->settings.maxInFlight == 0) impl_->settings.maxInFlight = 1;
}

Http::~Http() {
    // The page cannot wait for answers: what is still out is aborted and told so.
    Impl& m = *impl_;
    m.stopping = true;
    while (!m.active.empty()) {
        Impl::Request* req = m.active.back();
        req->response.error = "aborted: the HTTP client shut down";
        m.finish(req);
    }
}

Http::Start Http::get(const std::string& url, Handler handler) noexcept {
    Impl& m = *impl_;
    Impl::Request* req = nullptr;
    try {
        req = new Impl::Request;
        req->owner = &m;
        req->url = url;
        req->handler = std::move(handler);
    } catch (...) {
        delete req;
        return Start::Dropped;
    }
    const char* reason = nullptr;
    if (m.stopping) reason = "dropped: the HTTP client is shutting down";
    else if (m.active.size() >= m.settings.maxInFlight) reason = "dropped: too many requests in flight";
    if (reason) {
        req->response.error = reason;
        m.callHandler(*req);
        delete req;
        return Start::Dropped;
    }
    m.active.push_back(req);
    if (const char* fault = urlFault(url)) {
        req->response.error = fault;
        emscripten_async_call(&Impl::answerLater, req, 0);
        return Start::Started;
    }
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(std::max(0L, m.settings.totalTimeoutMs));
    attr.userData = req;
    attr.onsuccess = &Impl::onDone;
    attr.onerror = &Impl::onFailed;
    req->fetch = emscripten_fetch(&attr, url.c_str());
    if (!req->fetch) {
        req->response.error = "could not start";
        emscripten_async_call(&Impl::answerLater, req, 0);
    }
    return Start::Started;
}

size_t Http::inFlight() const { return impl_->active.size(); }

const HttpSettings& Http::settings() const { return impl_->settings; }

bool parseUrlParts(const std::string& url, UrlParts& parts, std::string& why) {
    char* raw = tq_web_url_parts(url.c_str());
    const std::string text = raw ? raw : "";
    std::free(raw);
    std::vector<std::string> field;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        field.push_back(text.substr(from, nl - from));
    field.push_back(text.substr(from));
    if (text.empty() || field.size() != 4) {
        why = "not a valid address";
        return false;
    }
    parts = {field[0], field[1], field[2], field[3]};
    return true;
}

}  // namespace tq

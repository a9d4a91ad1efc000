#pragma once
// The HTTP client: asynchronous GET requests served by one worker thread (libcurl's multi
// interface). Fire-and-forget by design: nothing is queued beyond a fixed bound and nothing
// is retried.
//
// Threads: get() may be called from any thread and returns at once; it never resolves a
// name, connects or waits for the worker. Completion handlers run on the worker thread,
// one at a time, except for a request refused by get() itself (see get()). A handler
// must therefore touch only thread-safe things (the engine log, its own captures).
//
// Errors: nothing here throws. Every request accepted or refused gets exactly one call of
// its handler, with either an HTTP response or an error text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tq {

class Log;

struct HttpResponse {
    // HTTP status code of the answer; 0 when no answer arrived.
    long status = 0;
    // Body as received, at most HttpSettings::maxBodyBytes long.
    std::string body;
    // True when the answer's body was longer than maxBodyBytes and was cut there; the
    // request then counts as answered (status and the first bytes are kept, error is "").
    bool bodyTruncated = false;
    // Why the request did not complete ("" when it did): connection refused, timeout,
    // malformed address, dropped at the in-flight bound, aborted at shutdown ... An error
    // may still come with a status when the answer's head arrived before it failed.
    std::string error;

    bool answered() const { return status > 0 && error.empty(); }
};

struct HttpSettings {
    long connectTimeoutMs = 5000;  // name lookup + TCP (+ TLS) connect
    long totalTimeoutMs = 10000;   // whole transfer, connect included
    size_t maxInFlight = 16;       // requests accepted and not yet completed, at most
    // Answers are logged whole; past this a hostile server could fill memory.
    size_t maxBodyBytes = 1024 * 1024;
    // On destruction, requests still in flight get this long to finish (a report sent as
    // the game quits should still leave), then they are aborted.
    long shutdownGraceMs = 1000;
};

// Checks an address given from outside (the command line) that requests will be built on:
// http or https, a host, a port from 1 to 65535 when one is given, no user or password, no
// query or fragment (the reports add their own path and query), no spaces or control
// characters. Returns "" when it is good, else why it is not, in one line.
std::string checkBaseUrl(const std::string& url);

class Http {
public:
    using Handler = std::function<void(const HttpResponse&)>;

    enum class Start {
        Started,  // accepted; the handler will run on the worker thread
        Dropped,  // refused (in-flight bound reached, client shutting down or broken);
                  // the handler has already run, on the caller's thread, with the reason
    };

    // Starts the worker thread. The log receives the client's own faults (a handler that
    // threw, a worker that could not start); it must outlive this object.
    explicit Http(Log& log, HttpSettings settings = {});
    // Stops accepting requests, lets in-flight ones finish for at most shutdownGraceMs,
    // aborts the rest (their handlers are told "aborted"), and joins the worker. Returns
    // within shutdownGraceMs plus a few tens of milliseconds.
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts a GET for url ("http://" or "https://"; other schemes fail). Costs one lock
    // and one wake-up of the worker on the calling thread. TLS peers are verified.
    // Redirects are not followed.
    Start get(const std::string& url, Handler handler) noexcept;

    // Requests accepted whose handler has not been called yet.
    size_t inFlight() const;
    const HttpSettings& settings() const;

    // libcurl's process-wide set-up. Call it once at the start of main, before any other
    // thread exists; Http's constructor calls it too (only the first call does anything).
    static void initGlobal();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq

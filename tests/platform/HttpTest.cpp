// The HTTP client against real servers on 127.0.0.1: what arrives, what comes back, and
// that no failure reaches the caller or holds it up.
#include "platform/network/Http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "tests/support/LocalHttpServer.h"

namespace tq {
namespace {

using ::testing::HasSubstr;
using test::BlackHoleServer;
using test::closedLoopbackPort;
using test::LocalHttpServer;
using test::Reply;

// Collects handler calls. Declared before the Http object so it outlives every handler.
class Outcomes {
public:
    // The returned callable keeps a pointer to this object and can be handed to several requests.
    // Response and thread id are pushed under one lock, so index i in both lists belongs to the
    // same call.
    Http::Handler handler() {
        return [this](const HttpResponse& r) {
            std::lock_guard lock(mutex_);
            responses_.push_back(r);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // Returns true once n calls in total have been recorded, false when the limit passes first.
    // The predicate is tested before sleeping, so calls that came earlier count: after waitFor(1),
    // the next request is awaited with waitFor(2).
    bool waitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return responses_.size() >= n; });
    }
    // Hands out a copy made under the lock, so a test can index it while a handler on the worker
    // thread is still appending.
    std::vector<HttpResponse> responses() const {
        std::lock_guard lock(mutex_);
        return responses_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return responses_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HttpResponse> responses_;
    std::vector<std::thread::id> threads_;
};

// Both time limits stay below the 10 seconds waitFor allows by default, so a request that times
// out still produces its handler call before the waiting test gives up.
HttpSettings quickSettings() {
    HttpSettings s;
    s.connectTimeoutMs = 2000;
    s.totalTimeoutMs = 4000;
    s.maxInFlight = 8;
    s.maxBodyBytes = 4096;
    s.shutdownGraceMs = 200;
    return s;
}

// Each case gets its own server, client and collector, so the single recorded request belongs to
// it. A status of 404 or 500 is still an answer: error stays empty and answered() is true.
TEST(HttpTest, AnswerReachesTheHandlerOnTheWorkerWithStatusAndBody) {
    struct Case {
        int status;
        std::string body;
    };
    // The 204 case has no body, which must not be mistaken for a failed request.
    const Case cases[] = {{200, "hello"}, {404, "no such table"}, {500, "server fault"}, {204, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Log log(false);
        LocalHttpServer server;
        server.setReply(c.status, c.body);
        Outcomes out;
        Http http(log, quickSettings());
        ASSERT_EQ(http.get(server.url("/t/table?udid=abc&x=1"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(out.waitFor(1));
        const HttpResponse r = out.responses().at(0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.answered());
        EXPECT_FALSE(r.bodyTruncated);
        // The handler ran on a thread other than the one that called get().
        EXPECT_NE(out.threads().at(0), std::this_thread::get_id());
        const auto got = server.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].requestLine(), "GET /t/table?udid=abc&x=1 HTTP/1.1");
        // Read right after the handler was seen, with no pause. The client therefore has to lower
        // its count before it runs the handler, or this would fail now and then.
        EXPECT_EQ(http.inFlight(), 0u);
    }
}

TEST(HttpTest, GetReturnsBeforeTheServerAnswers) {
    Log log(false);
    LocalHttpServer server;
    // Holding must start before the request is sent. Otherwise the answer could arrive before the
    // checks below and the result would depend on timing.
    server.hold();
    Outcomes out;
    Http http(log, quickSettings());
    ASSERT_EQ(http.get(server.url("/slow"), out.handler()), Http::Start::Started);
    // The request is at the server and held there: get() came back without waiting for it.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(http.inFlight(), 1u);
    server.release();
    ASSERT_TRUE(out.waitFor(1));
    EXPECT_EQ(out.responses()[0].status, 200);
    EXPECT_EQ(http.inFlight(), 0u);
}

// Even an address that cannot be parsed makes get() return Started. The failure arrives through
// the handler, as status 0 with a text in error, so callers have one place to deal with it.
TEST(HttpTest, FailuresReachOnlyTheHandler) {
    BlackHoleServer blackHole;
    const int refusedPort = closedLoopbackPort();
    struct Case {
        const char* name;
        std::string url;
        const char* errorPart;
    };
    // The last field is a fragment searched for in the error text, and case matters. The .invalid
    // top-level domain is reserved and does not resolve, so that case needs no real host.
    const Case cases[] = {
        {"connection refused", "http://127.0.0.1:" + std::to_string(refusedPort) + "/x", "connect"},
        {"black hole", blackHole.baseUrl() + "x", "Timeout"},
        {"raw space", "http://127.0.0.1:1/a b", "malformed address"},
        {"no scheme", "127.0.0.1/x", "malformed address"},
        {"empty", "", "malformed address"},
        {"other scheme", "ftp://127.0.0.1:1/x", "Unsupported protocol"},
        {".invalid host", "https://reports.tumblequarry.invalid/x", "host not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log(false);
        Outcomes out;
        HttpSettings s = quickSettings();
        // At 300 ms the total limit is shorter than the 2000 ms connect limit, so it is the one
        // that ends the black hole case, and quickly.
        s.totalTimeoutMs = 300;
        Http http(log, s);
        ASSERT_EQ(http.get(c.url, out.handler()), Http::Start::Started);
        ASSERT_TRUE(out.waitFor(1));
        const HttpResponse r = out.responses()[0];
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.answered());
        EXPECT_THAT(r.error, HasSubstr(c.errorPart));
        EXPECT_EQ(http.inFlight(), 0u);
        EXPECT_TRUE(log.lines().empty()) << "request faults are the handler's to report";
    }
}

// Lets a request time out, then releases its answer and sends a second request through the same
// client, to show that the first handler is not run again.
TEST(HttpTest, SlowServerTimesOutAndItsLateAnswerIsNotDelivered) {
    Log log(false);
    LocalHttpServer server;
    server.hold();
    Outcomes out;
    {
        HttpSettings s = quickSettings();
        s.totalTimeoutMs = 300;
        Http http(log, s);
        ASSERT_EQ(http.get(server.url("/slow"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(out.waitFor(1));
        EXPECT_THAT(out.responses()[0].error, HasSubstr("Timeout"));
        EXPECT_EQ(out.responses()[0].status, 0);
        // Only now does the server let go of the answer to /slow, whose handler has already been
        // told about the timeout.
        server.release();
        // Give the late answer a way back, then close the client: still one call, and the
        // request was not sent again.
        ASSERT_EQ(http.get(server.url("/after"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(out.waitFor(2));
    }
    // Counted after the inner block has destroyed the client, so the number is final and needs no
    // further waiting.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.responses()[1].status, 200);
    const auto got = server.received();
    ASSERT_EQ(got.size(), 2u);
    // The order is fixed because /after was sent only when /slow had already ended for the client.
    EXPECT_EQ(got[0].target, "/slow");
    EXPECT_EQ(got[1].target, "/after");
}

TEST(HttpTest, BodyIsBoundedAndMarkedCut) {
    const size_t limit = 4096;
    // The sizes sit on both sides of the limit. A body of 4096 bytes arrives whole and unmarked,
    // one of 4097 arrives as 4096 bytes with bodyTruncated set, and 8 MiB shows the bound holds
    // for a body 2048 times too large.
    const size_t sizes[] = {0, limit - 1, limit, limit + 1, 8 * 1024 * 1024};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        Log log(false);
        LocalHttpServer server;
        std::string body(size, 'x');
        // A repeating alphabet makes lost or shifted pieces visible in the comparison, which a
        // body of equal letters would hide.
        for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
        server.setReply(200, body);
        Outcomes out;
        HttpSettings s = quickSettings();
        s.maxBodyBytes = limit;
        Http http(log, s);
        ASSERT_EQ(http.get(server.url("/big"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(out.waitFor(1));
        const HttpResponse r = out.responses()[0];
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.error, "");
        // Cutting is not a failure: status and answered() are as for a complete body, and only the
        // flag tells the difference.
        EXPECT_TRUE(r.answered());
        EXPECT_EQ(r.bodyTruncated, size > limit);
        // substr stops at the end of the string, so the shorter bodies are compared in full and
        // size 0 gives an empty string.
        EXPECT_EQ(r.body, body.substr(0, limit));
    }
}

// Fills both places with held requests, has a third refused, then frees the places and uses one
// again.
TEST(HttpTest, InFlightBoundDropsAtOnceAndNothingIsRetried) {
    Log log(false);
    LocalHttpServer server;
    server.hold();
    Outcomes out;
    {
        HttpSettings s = quickSettings();
        s.maxInFlight = 2;
        Http http(log, s);
        ASSERT_EQ(http.get(server.url("/a"), out.handler()), Http::Start::Started);
        ASSERT_EQ(http.get(server.url("/b"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(server.waitForRequests(2));
        // Over the bound: refused on the spot, its handler already run on this thread.
        ASSERT_EQ(http.get(server.url("/c"), out.handler()), Http::Start::Dropped);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_THAT(out.responses()[0].error, HasSubstr("too many requests in flight"));
        EXPECT_EQ(out.threads()[0], std::this_thread::get_id());
        // The refused request does not take up a place; the two held ones are still counted.
        EXPECT_EQ(http.inFlight(), 2u);

        server.release();
        // Three calls: the refusal already recorded plus the answers to /a and /b.
        ASSERT_TRUE(out.waitFor(3));
        EXPECT_EQ(http.inFlight(), 0u);
        // Room again once the first two have finished.
        ASSERT_EQ(http.get(server.url("/d"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(out.waitFor(4));
    }
    EXPECT_EQ(out.size(), 4u);
    std::vector<std::string> targets;
    for (const auto& r : server.received()) targets.push_back(r.target);
    // The requests for /a and /b overlap and may reach the server in either order, so the targets
    // are sorted before comparing. The absence of /c shows that it was not sent, then or later.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/a", "/b", "/d"}));
}

TEST(HttpTest, ShutdownLetsAnAnswerWithinTheGraceArrive) {
    Log log(false);
    LocalHttpServer server;
    server.hold();
    Outcomes out;
    // Declared outside the block so it can be joined after the client is gone. A std::thread
    // destroyed while still joinable ends the program.
    std::thread releaser;
    {
        HttpSettings s = quickSettings();
        // The grace of 5000 ms is far longer than the 100 ms after which the answer is released,
        // so a slow machine does not turn this into an abort.
        s.shutdownGraceMs = 5000;
        Http http(log, s);
        ASSERT_EQ(http.get(server.url("/quit-report"), out.handler()), Http::Start::Started);
        ASSERT_TRUE(server.waitForRequests(1));
        // Another thread has to release the answer, because this one is by then waiting in the
        // client's destructor.
        releaser = std::thread([&server] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server.release();
        });
    }  // the destructor waits within the grace
    releaser.join();
    // No waitFor is needed here: the destructor must not return before the handler has been
    // called.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.responses()[0].status, 200);
    EXPECT_EQ(out.responses()[0].error, "");
}

TEST(HttpTest, ShutdownAbortsWhatIsStillInFlightAfterTheGrace) {
    Log log(false);
    LocalHttpServer server;
    server.hold();
    BlackHoleServer blackHole;
    Outcomes out;
    {
        HttpSettings s = quickSettings();
        s.shutdownGraceMs = 50;
        // With a total limit of a minute, a timeout cannot end the requests first. Only the 50 ms
        // grace can, which is why both errors must say aborted.
        s.totalTimeoutMs = 60000;
        Http http(log, s);
        ASSERT_EQ(http.get(server.url("/held"), out.handler()), Http::Start::Started);
        ASSERT_EQ(http.get(blackHole.baseUrl() + "void", out.handler()), Http::Start::Started);
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // Both handlers must have run by the time the destructor returns, for the request held at the
    // server as well as the one the black hole swallowed.
    ASSERT_EQ(out.size(), 2u);
    for (const HttpResponse& r : out.responses()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.error, HasSubstr("aborted"));
    }
}

TEST(HttpTest, ManyConcurrentRequestsEachGetOneHandlerCall) {
    Log log(false);
    LocalHttpServer server;
    // The server answers with the request's own target, so each body tells which request it
    // belongs to.
    server.setReply([](const test::ReceivedRequest& r) { return Reply{200, r.target}; });
    Outcomes out;
    const size_t n = 40;
    {
        HttpSettings s = quickSettings();
        // More than the 40 requests sent, so none is refused for lack of room.
        s.maxInFlight = 64;
        // Forty at once on a loaded two-core machine can take seconds: this test is about
        // one handler call each, not about the timeouts.
        s.connectTimeoutMs = 15000;
        s.totalTimeoutMs = 25000;
        Http http(log, s);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(http.get(server.url("/r" + std::to_string(i)), out.handler()), Http::Start::Started);
        // Longer than the 25 second total limit, so even requests that time out would be counted
        // before this wait fails.
        ASSERT_TRUE(out.waitFor(n, std::chrono::seconds(30)));
    }
    EXPECT_EQ(out.size(), n);
    std::vector<std::string> bodies;
    for (const auto& r : out.responses()) bodies.push_back(r.body);
    std::vector<std::string> targets;
    for (const auto& r : server.received()) targets.push_back(r.target);
    std::vector<std::string> expected;
    for (size_t i = 0; i < n; ++i) expected.push_back("/r" + std::to_string(i));
    // Requests finish in no fixed order. Sorting as text puts /r10 before /r2, which is harmless
    // since all three lists are sorted the same way. A lost or doubled request then shows up as a
    // difference.
    std::sort(bodies.begin(), bodies.end());
    std::sort(targets.begin(), targets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bodies, expected);
    EXPECT_EQ(targets, expected);
}

// A TLS server with a self-signed certificate made for this test.
class SelfSignedTlsServer {
public:
    // Builds a key and a certificate, starts the server on a free port and returns only once it is
    // running, so a test can connect straight away.
    SelfSignedTlsServer() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // The version field counts from zero, so 2 means an X.509 v3 certificate.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from now for 3600 seconds, so expiry is not what makes a client refuse it.
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        // The first -1 takes the length from the terminated string, the second appends the entry
        // at the end of the name.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        // Issuer and subject are the same name, and the certificate is signed with its own key: no
        // authority stands behind it.
        X509_set_issuer_name(cert, name);
        // Signing comes last because the signature covers all the fields set above.
        X509_sign(cert, key, EVP_sha256());
        server_ = std::make_unique<httplib::SSLServer>(cert, key);  // takes its own references
        X509_free(cert);
        EVP_PKEY_free(key);
        server_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++served_;
            res.set_content("secret", "text/plain");
        });
        // Binding happens here, before the thread starts, so port_ is set by the time the
        // constructor returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes the listening call return. Without it the join would wait forever, and without
    // the join the thread's destructor would end the program.
    ~SelfSignedTlsServer() {
        server_->stop();
        thread_.join();
    }
    bool valid() const { return server_->is_valid() && port_ > 0; }
    int port() const { return port_; }
    int served() const { return served_; }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    // Atomic because the server's threads count up while the test reads.
    std::atomic<int> served_{0};
};

TEST(HttpTest, HttpsPeerIsVerified) {
    SelfSignedTlsServer tls;
    ASSERT_TRUE(tls.valid());
    {
        // The server itself works for a client that does not check who it is.
        httplib::SSLClient probe("127.0.0.1", tls.port());
        probe.enable_server_certificate_verification(false);
        auto res = probe.Get("/probe");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // The baseline for the last check: the probe's request is the only one served so far.
    ASSERT_EQ(tls.served(), 1);

    Log log(false);
    Outcomes out;
    Http http(log, quickSettings());
    ASSERT_EQ(http.get("https://127.0.0.1:" + std::to_string(tls.port()) + "/report", out.handler()),
              Http::Start::Started);
    ASSERT_TRUE(out.waitFor(1));
    const HttpResponse r = out.responses()[0];
    EXPECT_FALSE(r.answered());
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.error, HasSubstr("certificate"));
    // Still 1: the TLS handshake fails before any HTTP request is sent.
    EXPECT_EQ(tls.served(), 1) << "the request must not reach an unverified server";
}

}  // namespace
}  // namespace tq

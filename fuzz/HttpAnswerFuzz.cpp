// HTTP answers: a real server on 127.0.0.1 answers a real usage report with the fuzz bytes
// as its whole reply (status line, headers, body). However broken the reply, the request
// ends with one handler call, the game logs it on one line each, and nothing hangs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/FuzzSupport.h"
#include "platform/network/Device.h"
#include "platform/network/Http.h"
#include "platform/storage/Preferences.h"
#include "services/ZUVANetworking.h"

namespace {

using namespace tq;

// Accepts one connection at a time, reads the request head, sends the reply it was given
// and closes.
class RawServer {
public:
    // Binds to the loopback address with the port left at zero, so the system picks a free one and
    // fuzzers running side by side do not collide; getsockname then reads back which it was.
    RawServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0)
            fuzz::fail("cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because serve() uses the listening socket from its first step.
        thread_ = std::thread([this] { serve(); });
    }
    int port() const { return port_; }
    void setReply(std::string reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }

private:
    void serve() {
        for (;;) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buf[4096];
            // The request head; a short wait is enough on the loopback.
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd p{c, POLLIN, 0};
                // The second applies to each wait, not to the whole head. A client that goes
                // quiet, closes or fails ends the reading, and the reply is still sent.
                if (poll(&p, 1, 1000) <= 0) break;
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            std::string reply;
            {
                // Copied under the lock and sent from the copy, so setReply() neither waits for a
                // slow client nor changes a reply halfway out.
                std::lock_guard lock(mutex_);
                reply = reply_;
            }
            size_t sent = 0;
            // send may take only part: if it accepts 4096 of 10000 bytes, the next call starts at
            // 4096 with 5904 left. An empty reply skips the loop, so the client sees only the
            // close. MSG_NOSIGNAL makes a client that hung up an error return, where SIGPIPE would
            // end the fuzzer.
            while (sent < reply.size()) {
                const ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string reply_;
};

struct World {
    RawServer server;
    std::unique_ptr<Preferences> prefs = Preferences::inMemory(fuzz::quietLog());
    Device device{[] {
        DeviceFacts f;
        f.uniqueId = "0123456789abcdef0123456789abcdef";
        return f;
    }()};
    std::unique_ptr<Http> http;
    World() {
        HttpSettings s;
        // The total of 2 s stays well under the 5 s the entry point waits, so a stalled reply
        // should end by timeout before that check fails.
        s.connectTimeoutMs = 1000;
        s.totalTimeoutMs = 2000;
        s.maxBodyBytes = 64 * 1024;
        http = std::make_unique<Http>(fuzz::quietLog(), s);
        ZUVANetworking::getInstance().configure(prefs.get(), http.get(), &device, &fuzz::quietLog(),
                                                "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    }
};

// Built on the first input and never deleted: ZUVANetworking is handed raw pointers to its
// members, and destroying the still running server thread would call std::terminate.
World& world() {
    static World* w = new World();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    // Must come before the request, or the server could answer with the previous input's bytes.
    w.server.setReply(std::string(reinterpret_cast<const char*>(data), size));
    ZUVANetworking::getInstance().send_unpaid_user_battle_status(1, 0, 0, "Meadow 1", 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waiting for zero also keeps one input's request from overlapping the next.
    while (w.http->inFlight() > 0) {
        fuzz::check(std::chrono::steady_clock::now() < until, "a request that never ends");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    for (const LogLine& line : fuzz::quietLog().lines())
        fuzz::check(fuzz::printableLine(line.text), "a log line holding a line break or control character");
    return 0;
}

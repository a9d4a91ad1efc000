#pragma once
// Real servers on 127.0.0.1 for the HTTP client's and the reporting client's tests (and the
// HTTP benchmark): a plain HTTP server that records every request line as it arrived, a
// socket that accepts connections but never answers, and a port nobody listens on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A burst of connections (the concurrency tests open dozens at once) must queue, not overflow
// the listen backlog, as it would not on a real server.
#ifndef CPPHTTPLIB_LISTEN_BACKLOG
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tq::test {

struct ReceivedRequest {
    std::string method;
    std::string target;   // the request target exactly as sent: "/path?query"
    std::string version;  // "HTTP/1.1"
    std::multimap<std::string, std::string> params;  // the query as the server library decodes it

    std::string requestLine() const { return method + " " + target + " " + version; }
    // The raw query split at '&' and the first '=', in wire order, values still encoded.
    std::vector<std::pair<std::string, std::string>> rawPairs() const {
        std::vector<std::pair<std::string, std::string>> out;
        const size_t q = target.find('?');
        if (q == std::string::npos) return out;
        const std::string query = target.substr(q + 1);
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string pair = query.substr(start, end - start);
            const size_t eq = pair.find('=');
            if (eq == std::string::npos) out.emplace_back(pair, std::string());
            else out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
            start = end + 1;
        }
        return out;
    }
};

struct Reply {
    int status = 200;
    std::string body = "ok";
};

// A real HTTP/1.1 server on an ephemeral port of 127.0.0.1, serving every GET from a reply
// function. Replies can be held back (a slow server) until released.
class LocalHttpServer {
public:
    using ReplyFn = std::function<Reply(const ReceivedRequest&)>;

    LocalHttpServer() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        // One request a connection and threads to spare, so held replies and the client's
        // idle connections never starve the server of workers.
        server_.set_keep_alive_max_count(1);
        server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) std::abort();  // no loopback socket: nothing here can run
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop runs would be lost; wait for it to be up.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LocalHttpServer() {
        release();
        server_.stop();
        thread_.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }

    void setReply(ReplyFn fn) {
        std::lock_guard lock(mutex_);
        replyFn_ = std::move(fn);
    }
    void setReply(int status, std::string body) {
        setReply([status, body = std::move(body)](const ReceivedRequest&) { return Reply{status, body}; });
    }

    // While held, a request is recorded on arrival but answered only after release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    std::vector<ReceivedRequest> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits until at least n requests have arrived; false if that takes longer than cap.
    bool waitForRequests(size_t n, std::chrono::milliseconds cap = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, cap, [&] { return received_.size() >= n; });
    }
    // Requests answered so far (their replies have been handed to the server library).
    size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

    // Requests the server can hold at once.
    static constexpr size_t kWorkers = 32;

private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r;
        r.method = req.method;
        r.target = req.target;
        r.version = req.version;
        for (const auto& [k, v] : req.params) r.params.emplace(k, v);
        ReplyFn fn;
        {
            std::unique_lock lock(mutex_);
            received_.push_back(r);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            fn = replyFn_;
        }
        const Reply reply = fn ? fn(r) : Reply{};
        res.status = reply.status;
        res.set_content(reply.body, "text/plain");
        std::lock_guard lock(mutex_);
        ++answered_;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ReplyFn replyFn_;
    bool held_ = false;
    std::vector<ReceivedRequest> received_;
    size_t answered_ = 0;
};

// A listening socket that nobody accepts from: connections complete in the kernel, the
// request is sent, and no answer ever comes.
class BlackHoleServer {
public:
    BlackHoleServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        port_ = ntohs(addr.sin_port);
    }
    ~BlackHoleServer() { ::close(fd_); }
    BlackHoleServer(const BlackHoleServer&) = delete;
    BlackHoleServer& operator=(const BlackHoleServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening (connection refused): bound once to learn a free
// port, then closed.
inline int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        std::abort();
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace tq::test

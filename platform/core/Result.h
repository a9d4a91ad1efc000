#pragma once
// Errors of data and I/O: a Result carries either a value or where and why it failed.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tq {

struct Error {
    std::string file;     // file or resource the fault is in ("" when none)
    std::string place;    // line/column, JSON path or element path ("" when unknown)
    std::string message;  // what is wrong, for the log

    std::string describe() const {
        std::string s = file;
        if (!place.empty()) s += (s.empty() ? "" : ":") + place;
        if (!s.empty()) s += ": ";
        return s + message;
    }
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// For operations that return nothing on success.
struct Ok {};
using Status = Result<Ok>;

}  // namespace tq

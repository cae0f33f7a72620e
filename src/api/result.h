#pragma once
// A value or a French error text, for fallible host operations.
#include <optional>
#include <string>
#include <utility>

namespace reveri::api {

template <class T>
class Result {
public:
    static Result success(T v) { return Result(std::move(v), {}); }
    static Result failure(std::string e) { return Result(std::nullopt, std::move(e)); }

    bool ok() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const std::string& error() const { return error_; }

private:
    Result(std::optional<T> v, std::string e) : value_(std::move(v)), error_(std::move(e)) {}
    std::optional<T> value_;
    std::string error_;
};

} // namespace reveri::api

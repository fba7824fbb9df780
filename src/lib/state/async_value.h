#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <utility>

namespace state {

// The state of an asynchronous provider: loading (perhaps still holding the previous value),
// data, or an error with the stack it was raised from.
template <class T>
class AsyncValue {
public:
    enum class Kind { loading, data, error };

    static AsyncValue loading(std::optional<T> previous = std::nullopt) {
        AsyncValue value;
        value.kind_ = Kind::loading;
        value.value_ = std::move(previous);
        return value;
    }
    static AsyncValue data(T value) {
        AsyncValue result;
        result.kind_ = Kind::data;
        result.value_ = std::move(value);
        return result;
    }
    static AsyncValue error(std::exception_ptr error, QString stack = {},
                            std::optional<T> previous = std::nullopt) {
        AsyncValue result;
        result.kind_ = Kind::error;
        result.error_ = std::move(error);
        result.stack_ = std::move(stack);
        result.value_ = std::move(previous);
        return result;
    }

    Kind kind() const { return kind_; }
    bool isLoading() const { return kind_ == Kind::loading; }
    bool hasData() const { return kind_ == Kind::data; }
    bool hasError() const { return kind_ == Kind::error; }
    // The data, or the previous value kept while loading or after an error.
    bool hasValue() const { return value_.has_value(); }
    const std::optional<T> &value() const { return value_; }
    const std::exception_ptr &error() const { return error_; }
    const QString &stack() const { return stack_; }

    // The same kind and value; errors are the same only when they are the same exception.
    friend bool operator==(const AsyncValue &a,
                           const AsyncValue &b) requires std::equality_comparable<T> {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.error_ == b.error_;
    }

private:
    AsyncValue() = default;

    Kind kind_ = Kind::loading;
    std::optional<T> value_;
    std::exception_ptr error_;
    QString stack_;
};

}  // namespace state

#pragma once

#include "platform/stack_trace.h"

#include <exception>
#include <optional>
#include <utility>

// The value of a holder that loads asynchronously: loading, data, or the error of the last
// load with where it was raised. Loading carries no earlier data.
template <typename T> class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue result;
        result.m_value = std::move(value);
        return result;
    }
    static AsyncValue error(std::exception_ptr error, StackTrace stackTrace) {
        AsyncValue result;
        result.m_error = std::move(error);
        result.m_stackTrace = std::move(stackTrace);
        return result;
    }

    bool isLoading() const { return !m_value && !m_error; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return bool(m_error); }

    // The data; null unless hasValue().
    const T* value() const { return m_value ? &*m_value : nullptr; }
    const std::exception_ptr& error() const { return m_error; }
    const std::optional<StackTrace>& stackTrace() const { return m_stackTrace; }

    bool operator==(const AsyncValue& other) const {
        return m_value == other.m_value && m_error == other.m_error;
    }

private:
    AsyncValue() = default;

    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::optional<StackTrace> m_stackTrace;
};

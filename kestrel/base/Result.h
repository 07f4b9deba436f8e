#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace kestrel {

// Why a routine gave no value: a German text for the user, or a stop that the user asked for
// (the stop button, Escape, a closed window, SIGINT), which is no error and is told differently.
struct Failure {
    QString text; // empty for a stop
    bool stopped = false;
};

inline Failure Fail(QString text) {
    return {std::move(text), false};
}
inline Failure Stop() {
    return {QString(), true};
}

// The one result of kestrel's routines that can fail, modelled on std::expected<T, QString>
// (which C++20 lacks), with the stop as its own kind of failure.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool has_value() const { return m_value.has_value(); }
    explicit operator bool() const { return has_value(); }
    bool stopped() const { return !has_value() && m_failure.stopped; }
    // The German text of the failure; empty when there is a value or the run was stopped.
    const QString& error() const { return m_failure.text; }
    const Failure& failure() const { return m_failure; }

    T& value() & { return *m_value; }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    T& operator*() & { return *m_value; }
    const T& operator*() const& { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    template <typename U>
    T value_or(U&& fallback) const& {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::optional<T> m_value;
    Failure m_failure;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failed(true), m_failure(std::move(failure)) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    bool stopped() const { return m_failed && m_failure.stopped; }
    const QString& error() const { return m_failure.text; }
    const Failure& failure() const { return m_failure; }

private:
    bool m_failed = false;
    Failure m_failure;
};

} // namespace kestrel

#pragma once
// A small Result<T, E> for our own layers (std::expected is C++23): either a value or an error.
//   Result<void, RtmpError> Connect(const std::string& url);
//   if (auto r = Connect(url); !r) LOG_ERROR(kTag, "%s", Describe(r.Error()));
// Return a value (or nothing, for void) on success and Fail(error) on failure.
#include <cassert>
#include <utility>
#include <variant>

template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<E> Fail(E error)
{
    return Failure<E> { std::move(error) };
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Failure<E> failure)
        : m_state(std::in_place_index<1>, std::move(failure.error))
    {
    }
    bool IsOk() const { return m_state.index() == 0; }
    explicit operator bool() const { return IsOk(); }
    T& Value()
    {
        assert(IsOk());
        return std::get<0>(m_state);
    }
    const T& Value() const
    {
        assert(IsOk());
        return std::get<0>(m_state);
    }
    T ValueOr(T fallback) const { return IsOk() ? std::get<0>(m_state) : std::move(fallback); }
    const E& Error() const
    {
        assert(!IsOk());
        return std::get<1>(m_state);
    }

private:
    std::variant<T, E> m_state;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(Failure<E> failure)
        : m_failed(true)
        , m_error(std::move(failure.error))
    {
    }
    bool IsOk() const { return !m_failed; }
    explicit operator bool() const { return IsOk(); }
    const E& Error() const
    {
        assert(m_failed);
        return m_error;
    }

private:
    bool m_failed = false;
    E m_error {};
};

#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quib::test {

namespace detail {

template<typename T>
QCoro::Task<std::optional<T>> fange(QCoro::Task<T> task, std::exception_ptr &fehler)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        fehler = std::current_exception(); // handed back to the caller of warte
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> fangeLeer(QCoro::Task<void> task, std::exception_ptr &fehler)
{
    try {
        co_await std::move(task);
    } catch (...) {
        fehler = std::current_exception(); // handed back to the caller of warte
    }
    co_return true;
}

} // namespace detail

// QCoro::waitFor for tasks that may throw: QCoro 0.8's waitFor never returns
// when the task ends with an exception, so the exception is caught inside a
// coroutine and thrown again here.
template<typename T>
T warte(QCoro::Task<T> task)
{
    std::exception_ptr fehler;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::fangeLeer(std::move(task), fehler));
        if (fehler)
            std::rethrow_exception(fehler);
    } else {
        std::optional<T> ergebnis = QCoro::waitFor(detail::fange(std::move(task), fehler));
        if (fehler)
            std::rethrow_exception(fehler);
        return std::move(*ergebnis);
    }
}

} // namespace quib::test

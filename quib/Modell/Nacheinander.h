#pragma once

#include <coroutine>
#include <memory>

namespace quib {

// Lets asynchronous operations take turns: each awaits its turn with
// `co_await drankommen()` and holds it for as long as the Platz it got
// lives. Turns go in the order they were asked for; the next operation is
// resumed from the event loop, never inside the code that ends a turn.
// Operations still waiting when this goes are never resumed. Event-loop
// thread only.
class Nacheinander {
    struct Zustand;

public:
    // One turn; ends when it goes.
    class Platz {
    public:
        Platz(Platz &&anderer) noexcept = default;
        Platz &operator=(Platz &&) = delete;
        Platz(const Platz &) = delete;
        Platz &operator=(const Platz &) = delete;
        ~Platz();

    private:
        friend class Nacheinander;
        explicit Platz(std::weak_ptr<Zustand> zustand) : zustand_(std::move(zustand)) {}
        std::weak_ptr<Zustand> zustand_;
    };

    // What `co_await drankommen()` waits on: ready at once when nobody has
    // the turn.
    class Warten {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> wartender);
        Platz await_resume() noexcept;

    private:
        friend class Nacheinander;
        explicit Warten(std::weak_ptr<Zustand> zustand) : zustand_(std::move(zustand)) {}
        // Weak: only the owner keeps the turns, so nothing resumes after it went.
        std::weak_ptr<Zustand> zustand_;
    };

    Nacheinander();
    ~Nacheinander();
    Nacheinander(const Nacheinander &) = delete;
    Nacheinander &operator=(const Nacheinander &) = delete;

    Warten drankommen();

private:
    std::shared_ptr<Zustand> zustand_;
};

} // namespace quib

#pragma once

#include <QObject>

#include <coroutine>
#include <memory>

namespace quib {

// The channel through which everything that wants a round asks for one. It
// holds at most one pending kick: kicks that nobody has taken yet fold into
// one. It has one consumer (the round loop), which awaits `naechster()`; it is
// never closed. Event-loop thread only.
//
// Sending never runs the consumer inside the sender's call: a waiting
// consumer is resumed from the event loop. Senders refer to the channel
// weakly, so a kick after the channel is gone does nothing; a consumer still
// waiting when the channel goes is destroyed with it.
class Anstosskanal {
    struct Zustand;

public:
    // The sending end; copies share the one channel.
    class Sender {
    public:
        void stosseAn() const;

    private:
        friend class Anstosskanal;
        explicit Sender(std::weak_ptr<Zustand> zustand) : zustand_(std::move(zustand)) {}
        std::weak_ptr<Zustand> zustand_;
    };

    // What `co_await naechster()` waits on: ready at once when a kick is
    // pending; taking it leaves none.
    class Warten {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> wartender) noexcept;
        void await_resume() noexcept;

    private:
        friend class Anstosskanal;
        explicit Warten(Zustand *zustand) : zustand_(zustand) {}
        Zustand *zustand_;
    };

    Anstosskanal();
    ~Anstosskanal();
    Anstosskanal(const Anstosskanal &) = delete;
    Anstosskanal &operator=(const Anstosskanal &) = delete;

    Sender sender() const;
    Warten naechster();

private:
    std::shared_ptr<Zustand> zustand_;
};

} // namespace quib

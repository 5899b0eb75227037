#include "Modell/Anstosskanal.h"

#include <QMetaObject>

#include <utility>

namespace quib {

struct Anstosskanal::Zustand {
    bool anstehend = false;
    // The consumer while it waits; a wake-up for it is posted at most once.
    std::coroutine_handle<> wartender;
    bool geweckt = false;
    // Wake-ups are delivered through it; one still queued when the channel
    // goes is dropped with it.
    QObject kontext;

    ~Zustand()
    {
        if (wartender)
            std::exchange(wartender, {}).destroy();
    }
};

void Anstosskanal::Sender::stosseAn() const
{
    const std::shared_ptr<Zustand> zustand = zustand_.lock();
    if (!zustand)
        return;
    zustand->anstehend = true;
    if (!zustand->wartender || zustand->geweckt)
        return;
    zustand->geweckt = true;
    Zustand *roh = zustand.get();
    QMetaObject::invokeMethod(
        &zustand->kontext,
        [roh] {
            roh->geweckt = false;
            if (roh->wartender)
                std::exchange(roh->wartender, {}).resume();
        },
        Qt::QueuedConnection);
}

bool Anstosskanal::Warten::await_ready() const noexcept
{
    return zustand_->anstehend;
}

void Anstosskanal::Warten::await_suspend(std::coroutine_handle<> wartender) noexcept
{
    Q_ASSERT(!zustand_->wartender); // one consumer
    zustand_->wartender = wartender;
}

void Anstosskanal::Warten::await_resume() noexcept
{
    zustand_->anstehend = false;
}

Anstosskanal::Anstosskanal() : zustand_(std::make_shared<Zustand>()) {}

Anstosskanal::~Anstosskanal() = default;

Anstosskanal::Sender Anstosskanal::sender() const
{
    return Sender(zustand_);
}

Anstosskanal::Warten Anstosskanal::naechster()
{
    return Warten(zustand_.get());
}

} // namespace quib

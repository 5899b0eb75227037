#include "Modell/Nacheinander.h"

#include <QMetaObject>
#include <QObject>

#include <deque>

namespace quib {

struct Nacheinander::Zustand {
    bool belegt = false;
    std::deque<std::coroutine_handle<>> wartende;
    // Turns are handed on through it; one still queued when it goes is
    // dropped with it.
    QObject kontext;
};

Nacheinander::Platz::~Platz()
{
    const std::shared_ptr<Zustand> zustand = zustand_.lock();
    if (!zustand)
        return; // moved from, or the turns are gone
    if (zustand->wartende.empty()) {
        zustand->belegt = false;
        return;
    }
    // The turn passes straight on: it stays taken until the next one runs.
    const std::coroutine_handle<> naechster = zustand->wartende.front();
    zustand->wartende.pop_front();
    QMetaObject::invokeMethod(&zustand->kontext, [naechster] { naechster.resume(); }, Qt::QueuedConnection);
}

bool Nacheinander::Warten::await_ready() noexcept
{
    const std::shared_ptr<Zustand> zustand = zustand_.lock();
    if (!zustand || zustand->belegt)
        return false;
    zustand->belegt = true;
    return true;
}

void Nacheinander::Warten::await_suspend(std::coroutine_handle<> wartender)
{
    if (const std::shared_ptr<Zustand> zustand = zustand_.lock())
        zustand->wartende.push_back(wartender);
}

Nacheinander::Platz Nacheinander::Warten::await_resume() noexcept
{
    return Platz(zustand_);
}

Nacheinander::Nacheinander() : zustand_(std::make_shared<Zustand>()) {}

Nacheinander::~Nacheinander() = default;

Nacheinander::Warten Nacheinander::drankommen()
{
    return Warten(zustand_);
}

} // namespace quib

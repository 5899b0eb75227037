/*
 * Owns the program's top-level windows by id. oeffne looks up the window's title and size, builds
 * its content with the registered Bau (or an empty widget), wraps it in a Rahmen and keeps it in
 * fenster_ through a QPointer. A Rahmen deletes itself on close, and its callback removes the id
 * at once, so the next oeffne builds afresh. setzeTaskleiste turns Qt::Tool on or off for the
 * windows that are still open.
 */
#include "Programm/Fensterregister.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace quib {

namespace {

// The top-level window around a content: it takes the content's size (or a
// fixed one), and once closed it leaves the register at once, so a window
// opened right after is a new one even before this one is deleted.
class Rahmen : public QWidget {
public:
    Rahmen(std::unique_ptr<QWidget> inhalt, const Fensterregister::Art &art, std::function<void()> geschlossen)
        : geschlossen_(std::move(geschlossen))
    {
        // Closing deletes the frame and, with it, the content it now owns.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(art.titel);
        auto *anordnung = new QVBoxLayout(this); // owned by this widget
        anordnung->setContentsMargins(0, 0, 0, 0);
        anordnung->setSpacing(0);
        inhalt->setParent(this);
        anordnung->addWidget(inhalt.release());
        // A fixed size is enlarged to at least the content's minimum; without one, the layout pins
        // the frame to its content's size.
        if (art.groesse) {
            resize(art.groesse->expandedTo(minimumSizeHint()));
        } else {
            anordnung->setSizeConstraint(QLayout::SetFixedSize);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        }
    }

protected:
    void closeEvent(QCloseEvent *ereignis) override
    {
        // The base handler runs first. The callback fires only for an accepted close, and
        // std::exchange empties it so it runs at most once.
        QWidget::closeEvent(ereignis);
        if (ereignis->isAccepted() && geschlossen_)
            std::exchange(geschlossen_, {})();
    }

private:
    std::function<void()> geschlossen_;
};

} // namespace

Fensterregister::~Fensterregister()
{
    // A window that has already been deleted leaves a null QPointer, and delete on null does
    // nothing.
    for (const QPointer<QWidget> &fenster : std::as_const(fenster_))
        delete fenster.data();
}

std::optional<Fensterregister::Art> Fensterregister::art(const QString &id)
{
    if (id == QLatin1String("warteschlange"))
        return Art{QStringLiteral("quib"), QSize(620, 420)};
    if (id == QLatin1String("einstellungen"))
        return Art{QStringLiteral("quib Einstellungen"), std::nullopt};
    if (id == QLatin1String("verbinden"))
        return Art{QStringLiteral("Mit quib verbinden"), std::nullopt};
    return std::nullopt;
}

void Fensterregister::setzeBau(const QString &id, Bau bau)
{
    bau_.insert(id, std::move(bau));
}

bool Fensterregister::oeffne(const QString &id)
{
    const std::optional<Art> a = art(id);
    if (!a)
        return false;
    // operator[] inserts a null entry for a new id, which the branch below fills.
    QPointer<QWidget> &fenster = fenster_[id];
    if (!fenster) {
        // value() gives an empty function when no Bau is registered for the id.
        const Bau bau = bau_.value(id);
        std::unique_ptr<QWidget> inhalt = bau ? bau() : std::make_unique<QWidget>();
        fenster = new Rahmen(std::move(inhalt), *a, [this, id] {
            // The window deletes itself; forget it now.
            fenster_.remove(id);
        });
        // Qt::Tool keeps the window out of the task bar.
        fenster->setWindowFlag(Qt::Tool, !taskleiste_);
    }
    fenster->show();
    fenster->raise();
    fenster->activateWindow();
    return true;
}

QWidget *Fensterregister::fenster(const QString &id) const
{
    return fenster_.value(id).data();
}

void Fensterregister::setzeTaskleiste(bool an)
{
    taskleiste_ = an;
    // setWindowFlag hides a visible window, so each window that was visible is shown again.
    for (const QPointer<QWidget> &fenster : std::as_const(fenster_)) {
        if (!fenster)
            continue;
        const bool sichtbar = fenster->isVisible();
        fenster->setWindowFlag(Qt::Tool, !an);
        if (sichtbar)
            fenster->show();
    }
}

} // namespace quib

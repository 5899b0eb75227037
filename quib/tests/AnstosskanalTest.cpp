#include "Modell/Anstosskanal.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTest>

#include <optional>

using namespace quib;

namespace {

// Counts what the consumer has taken; `ende` tells when its frame went away.
struct Verbraucher {
    int genommen = 0;
    bool beendet = false;
};

struct Merker {
    Verbraucher *v;
    ~Merker() { v->beendet = true; }
};

// Pointers by value: the consumer outlives neither; it is declared first, so
// the channel, and with it a waiting consumer, goes before it.
QCoro::Task<void> verbrauche(Anstosskanal *kanal, Verbraucher *v)
{
    const Merker merker{v};
    for (;;) {
        co_await kanal->naechster();
        ++v->genommen;
    }
}

// Everything the event loop has been asked to do so far.
void arbeiteAb()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

class AnstosskanalTest : public QObject {
    Q_OBJECT

private slots:
    void anstoesseVorDemWartenWerdenEiner()
    {
        Verbraucher v;
        Anstosskanal kanal;
        const Anstosskanal::Sender sender = kanal.sender();
        for (int i = 0; i < 5; ++i)
            sender.stosseAn();
        verbrauche(&kanal, &v);
        QCOMPARE(v.genommen, 1); // taken at once, without the event loop
        arbeiteAb();
        QCOMPARE(v.genommen, 1);
    }

    void ohneAnstossWartetDerVerbraucher()
    {
        Verbraucher v;
        Anstosskanal kanal;
        verbrauche(&kanal, &v);
        arbeiteAb();
        QCOMPARE(v.genommen, 0);
    }

    void anstossWecktUeberDieEreignisschleife()
    {
        Verbraucher v;
        Anstosskanal kanal;
        verbrauche(&kanal, &v);
        const Anstosskanal::Sender sender = kanal.sender();
        sender.stosseAn();
        // Never inside the sender's call.
        QCOMPARE(v.genommen, 0);
        sender.stosseAn();
        sender.stosseAn();
        arbeiteAb();
        QCOMPARE(v.genommen, 1);
        arbeiteAb();
        QCOMPARE(v.genommen, 1);
    }

    void kopienDesSendersTeilenDenKanal()
    {
        Verbraucher v;
        Anstosskanal kanal;
        verbrauche(&kanal, &v);
        const Anstosskanal::Sender a = kanal.sender();
        const Anstosskanal::Sender b = a;
        a.stosseAn();
        b.stosseAn();
        kanal.sender().stosseAn();
        arbeiteAb();
        QCOMPARE(v.genommen, 1);
        b.stosseAn();
        arbeiteAb();
        QCOMPARE(v.genommen, 2);
    }

    void senderNachDemKanalTutNichts()
    {
        std::optional<Anstosskanal::Sender> sender;
        Verbraucher v;
        {
            Anstosskanal kanal;
            sender = kanal.sender();
            verbrauche(&kanal, &v);
            sender->stosseAn(); // a wake-up is queued when the channel goes
        }
        // The waiting consumer went with the channel, its queued wake-up too.
        QVERIFY(v.beendet);
        sender->stosseAn();
        arbeiteAb();
        QCOMPARE(v.genommen, 0);
    }
};

QTEST_GUILESS_MAIN(AnstosskanalTest)
#include "AnstosskanalTest.moc"

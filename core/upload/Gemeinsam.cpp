#include "upload/Schluesselschema.h"

#include "upload/Gemeinsam.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quib::Gemeinsam {

namespace {

// The lookup must never hang the caller: a keyring that waits for an unlock
// prompt or a bus that does not answer ends the lookup with none.
constexpr std::chrono::seconds tokenFrist{5};
constexpr std::chrono::seconds abbruchFrist{1};

bool legeOrdnerAn(const QByteArray &pfad)
{
    if (::mkdir(pfad.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    return false;
}

bool istDateiname(const QString &mandant)
{
    return !mandant.isEmpty() && mandant != u"." && mandant != u".." && !mandant.contains(QLatin1Char('/'))
        && !mandant.contains(QChar(0));
}

// container + vorne + mandant + hinten; none without container, and for a
// mandant that is not a plain file name.
std::optional<QString> imContainer(const QString &vorne, const QString &mandant, const QString &hinten)
{
    if (!istDateiname(mandant))
        return std::nullopt;
    const std::optional<QString> basis = container();
    if (!basis)
        return std::nullopt;
    return *basis + vorne + mandant + hinten;
}

// State shared between the caller and the lookup thread; the thread may
// outlive the caller when the lookup does not end in time.
struct Suche {
    std::mutex sperre;
    std::condition_variable fertigGemeldet;
    bool fertig = false;
    std::optional<QByteArray> token;
    GCancellable *abbruch = g_cancellable_new();
    ~Suche() { g_object_unref(abbruch); }
};

void suche(const std::shared_ptr<Suche> &zustand, const std::string &dienst, const std::string &mandant)
{
    GError *fehler = nullptr;
    gchar *passwort = secret_password_lookup_sync(&Schluesselschema::schema(), zustand->abbruch, &fehler, "service",
                                                  dienst.c_str(), "account", mandant.c_str(), nullptr);
    std::optional<QByteArray> token;
    if (passwort) {
        token = QByteArray(passwort);
        secret_password_free(passwort);
    }
    if (fehler)
        g_error_free(fehler);
    const std::lock_guard<std::mutex> halte(zustand->sperre);
    zustand->token = std::move(token);
    zustand->fertig = true;
    zustand->fertigGemeldet.notify_all();
}

} // namespace

QString dienst()
{
    return QStringLiteral(QUIB_DIENST);
}

std::optional<QString> container()
{
    const QString daten = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (daten.isEmpty() || !QDir::isAbsolutePath(daten))
        return std::nullopt;
    const QString pfad = QDir::cleanPath(daten + QLatin1Char('/') + dienst() + QStringLiteral("/gruppe"));

    // Create each missing level with mode 0700 (QDir::mkpath would use the umask).
    const QStringList teile = pfad.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString bisher;
    for (const QString &teil : teile) {
        bisher += QLatin1Char('/') + teil;
        if (!legeOrdnerAn(QFile::encodeName(bisher)))
            return std::nullopt;
    }

    const QByteArray lokal = QFile::encodeName(pfad);
    struct stat info {};
    if (::lstat(lokal.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 07777) != 0700 && ::chmod(lokal.constData(), 0700) != 0)
        return std::nullopt;
    return pfad;
}

std::optional<QString> eingang(const QString &mandant)
{
    return imContainer(QStringLiteral("/eingang/"), mandant, {});
}

std::optional<QString> ablageCache(const QString &mandant)
{
    return imContainer(QStringLiteral("/ablage-"), mandant, QStringLiteral(".json"));
}

std::optional<QString> liesToken(const QString &mandant)
{
    if (mandant.contains(QChar(0)) || !Schluesselschema::sitzungsbusDa())
        return std::nullopt;

    auto zustand = std::make_shared<Suche>();
    std::thread(suche, zustand, dienst().toStdString(), mandant.toStdString()).detach();

    std::unique_lock<std::mutex> halte(zustand->sperre);
    if (!zustand->fertigGemeldet.wait_for(halte, tokenFrist, [&] { return zustand->fertig; })) {
        g_cancellable_cancel(zustand->abbruch);
        zustand->fertigGemeldet.wait_for(halte, abbruchFrist, [&] { return zustand->fertig; });
        if (!zustand->fertig)
            return std::nullopt;
    }
    if (!zustand->token)
        return std::nullopt;

    // Stateless: a character cut off at the end is an error, not a rest
    // the decoder would keep waiting for.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString token = utf8.decode(*zustand->token);
    if (utf8.hasError())
        return std::nullopt;
    return token;
}

} // namespace quib::Gemeinsam

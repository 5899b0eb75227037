/*
 * Reads fixture files and hashes bytes for comparisons; toHex gives lower-case ASCII, so
 * fromLatin1 keeps it unchanged.
 */
#include "hilfen/Dateiinhalt.h"

#include <QCryptographicHash>
#include <QFile>

namespace quib::test {

QByteArray lies(const QString &pfad)
{
    QFile datei(pfad);
    return datei.open(QIODevice::ReadOnly) ? datei.readAll() : QByteArray("<fehlt>");
}

QString sha256(const QByteArray &inhalt)
{
    return QString::fromLatin1(QCryptographicHash::hash(inhalt, QCryptographicHash::Sha256).toHex());
}

} // namespace quib::test

#include "upload/Mehrteil.h"

#include <QFile>
#include <QUuid>

namespace quib::Mehrteil {

namespace {

// Appends the whole file to `body`, straight from its mapping where it maps,
// so a large scan is copied once and not twice; false when it cannot be read.
bool haengeAn(QByteArray &body, const QString &pfad)
{
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
        return false;
    const qint64 groesse = datei.size();
    if (groesse > 0) {
        if (uchar *abbild = datei.map(0, groesse)) {
            body.append(reinterpret_cast<const char *>(abbild), groesse);
            datei.unmap(abbild);
            return true;
        }
    }
    // Not mappable (or reported empty, as some special files are): read it.
    const QByteArray daten = datei.readAll();
    if (datei.error() != QFileDevice::NoError)
        return false;
    body += daten;
    return true;
}

} // namespace

QByteArray neueGrenze()
{
    return "quib-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

QString dateiname(const QString &name)
{
    QString ergebnis = name;
    ergebnis.replace(QLatin1Char('"'), QLatin1Char('\''));
    for (QChar &zeichen : ergebnis) {
        switch (zeichen.unicode()) {
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
            zeichen = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return ergebnis;
}

std::optional<QByteArray> inhalt(const QList<Uploaddatei> &dateien, const QByteArray &grenze)
{
    const QByteArray trenner = "--" + grenze + "\r\n";
    QByteArray body = trenner + "Content-Disposition: form-data; name=\"quelle\"\r\n\r\ndesktop\r\n";
    for (const Uploaddatei &datei : dateien) {
        body += trenner;
        body += "Content-Disposition: form-data; name=\"files[]\"; filename=\"" + dateiname(datei.name).toUtf8() + "\"\r\n";
        body += "Content-Type: " + datei.mime.toUtf8() + "\r\n\r\n";
        if (!haengeAn(body, datei.url))
            return std::nullopt;
        body += "\r\n";
    }
    body += "--" + grenze + "--\r\n";
    return body;
}

} // namespace quib::Mehrteil

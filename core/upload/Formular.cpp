#include "upload/Formular.h"

#include <QUrl>

namespace quib::Formular {

QByteArray kodiere(const QString &text)
{
    // Unreserved characters stay anyway; these further ones are allowed in a
    // query and safe in a form body.
    return QUrl::toPercentEncoding(text, "!$'()*,/:?@");
}

QByteArray inhalt(const QList<std::pair<QString, QString>> &felder)
{
    QByteArray ergebnis;
    for (const auto &[name, wert] : felder) {
        if (!ergebnis.isEmpty())
            ergebnis += '&';
        ergebnis += kodiere(name) + '=' + kodiere(wert);
    }
    return ergebnis;
}

} // namespace quib::Formular

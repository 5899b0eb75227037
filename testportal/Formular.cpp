/*
 * Splits "name=value&…" texts into ordered name/value pairs and looks them up. ausKoerper and
 * ausAbfrage both feed zerlege, differing only in whether "+" becomes a blank before
 * percent-decoding; wert returns the first match, and kodiere encodes in the other direction.
 */
#include "Formular.h"

#include <optional>

namespace quib::testportal::Formular {

namespace {

Felder zerlege(const QByteArray &text, bool plusIstLeerzeichen)
{
    Felder felder;
    for (const QByteArray &paar : text.split('&')) {
        // Empty pieces from "a=1&&b=2" or a trailing "&" are skipped, while "a" without "=" gives
        // the pair ("a", "").
        if (paar.isEmpty())
            continue;
        const qsizetype gleich = paar.indexOf('=');
        QByteArray name = gleich < 0 ? paar : paar.left(gleich);
        QByteArray wert = gleich < 0 ? QByteArray() : paar.mid(gleich + 1);
        // Replacing before decoding keeps "%2B" a literal plus.
        if (plusIstLeerzeichen) {
            name.replace('+', ' ');
            wert.replace('+', ' ');
        }
        felder.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(wert))});
    }
    return felder;
}

} // namespace

Felder ausKoerper(const QByteArray &koerper)
{
    return zerlege(koerper, true);
}

Felder ausAbfrage(const QByteArray &abfrage)
{
    return zerlege(abfrage, false);
}

std::optional<QString> wert(const Felder &felder, const QString &name)
{
    for (const auto &[n, w] : felder)
        if (n == name)
            return w;
    return std::nullopt;
}

QByteArray kodiere(const QString &wert)
{
    return wert.toUtf8().toPercentEncoding();
}

} // namespace quib::testportal::Formular

#include "upload/Dateiname.h"

#include <QTextBoundaryFinder>

namespace quib::Dateiname {

namespace {

constexpr qsizetype maxNamensbytes = 255;

qsizetype punkt(const QString &name)
{
    const qsizetype i = name.lastIndexOf(u'.');
    return (i > 0 && i < name.size() - 1) ? i : -1;
}

// The longest beginning of `text` that takes at most `bytes` UTF-8 bytes and
// ends between two user-perceived characters (no half letter, no accent torn
// from its base).
QString gekuerzt(const QString &text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder grenzen(QTextBoundaryFinder::Grapheme, text);
    qsizetype ende = 0;
    for (qsizetype p = grenzen.toNextBoundary(); p > 0; p = grenzen.toNextBoundary()) {
        if (QStringView(text).left(p).toUtf8().size() > bytes)
            break;
        ende = p;
    }
    return text.left(ende);
}

} // namespace

QString endung(const QString &name)
{
    const qsizetype i = punkt(name);
    return i < 0 ? QString() : name.mid(i + 1);
}

QString stamm(const QString &name)
{
    const qsizetype i = punkt(name);
    return i < 0 ? name : name.left(i);
}

QString nummeriert(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const QString ext = endung(name);
    const QString anhang = QStringLiteral(" (%1)").arg(n) + (ext.isEmpty() ? QString() : u'.' + ext);
    const qsizetype platz = maxNamensbytes - anhang.toUtf8().size();
    if (platz <= 0)
        return gekuerzt(stamm(name) + anhang, maxNamensbytes);
    return gekuerzt(stamm(name), platz) + anhang;
}

} // namespace quib::Dateiname

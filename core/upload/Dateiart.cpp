/*
 * Maps extensions and the kinds' own texts to the five accepted kinds, and maps each kind to its
 * text, its MIME type and a hash over that text.
 */
#include "upload/Dateiart.h"

#include <QHashFunctions>

namespace quib {

std::optional<Dateiart> Dateiart::aus(const QString &endung)
{
    // Two spellings map to jpg and two to heic, so the result's rawValue can differ from the
    // extension: "jpeg" comes back as "jpg".
    const QString klein = endung.toLower();
    if (klein == u"pdf")
        return pdf;
    if (klein == u"jpg" || klein == u"jpeg")
        return jpg;
    if (klein == u"png")
        return png;
    if (klein == u"xml")
        return xml;
    if (klein == u"heic" || klein == u"heif")
        return heic;
    return std::nullopt;
}

std::optional<Dateiart> Dateiart::ausText(const QString &text)
{
    // Compares case-sensitively against rawValue, unlike aus, so "PDF" or "jpeg" give none here.
    for (const Fall fall : {pdf, jpg, png, xml, heic}) {
        if (Dateiart(fall).rawValue() == text)
            return Dateiart(fall);
    }
    return std::nullopt;
}

QString Dateiart::rawValue() const
{
    switch (fall_) {
    case pdf: return QStringLiteral("pdf");
    case jpg: return QStringLiteral("jpg");
    case png: return QStringLiteral("png");
    case xml: return QStringLiteral("xml");
    case heic: return QStringLiteral("heic");
    }
    Q_UNREACHABLE();
}

QString Dateiart::mime() const
{
    switch (fall_) {
    case pdf: return QStringLiteral("application/pdf");
    case jpg: return QStringLiteral("image/jpeg");
    case png: return QStringLiteral("image/png");
    case xml: return QStringLiteral("text/xml");
    case heic: return QStringLiteral("image/heic");
    }
    Q_UNREACHABLE();
}

size_t qHash(Dateiart art, size_t seed)
{
    // Hashes the kind's text, so equal kinds, which share one text, hash alike.
    return qHash(art.rawValue(), seed);
}

} // namespace quib

/*
 * Maps the design's symbol names to freedesktop theme names through a fixed table, and turns a
 * name into an icon or a tinted pixmap. Every lookup goes through finde, and an unknown name gives
 * an empty result everywhere. Our own SVGs are rendered separately at each size. bild prefers the
 * theme's icon, falls back to our drawing, recolours it and keeps it in QPixmapCache.
 */
#include "Marke/Symbole.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <array>
#include <cmath>

namespace quib::Symbole {

namespace {

struct Zuordnung {
    const char *symbol;
    const char *thema; // empty: no standard name carries the meaning
};

// The symbolic ("-symbolic") variants are single-colour in the themes that
// have them; a theme without them falls back to the plain name by itself.
constexpr std::array<Zuordnung, 20> tabelle{{
    {"checkmark", "object-select-symbolic"},
    {"minus", "list-remove-symbolic"},
    {"plus", "list-add-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive", "drive-harddisk-symbolic"},
    {"externaldrive.badge.exclamationmark", ""},
    {"folder", "folder-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"icloud", "folder-remote-symbolic"},
    {"lock.open", "changes-allow-symbolic"},
    {"safari", "web-browser-symbolic"},
    {"tray", ""},
    {"tray.and.arrow.up.fill", "document-send-symbolic"},
    {"tray.and.arrow.down.fill", ""},
    {"doc", "text-x-generic-symbolic"},
    {"doc.richtext", "x-office-document-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"chevron.left.forwardslash.chevron.right", "text-x-script-symbolic"},
}};

// A linear, case-sensitive scan of the table; nullptr means the name is not one of ours.
const Zuordnung *finde(const QString &symbol)
{
    for (const Zuordnung &z : tabelle) {
        if (symbol == QLatin1String(z.symbol))
            return &z;
    }
    return nullptr;
}

QString eigeneDatei(const QString &symbol)
{
    // For example "folder" becomes ":/quib/symbole/folder.svg": the file is named after the symbol
    // itself.
    return QStringLiteral(":/quib/symbole/") + symbol + QStringLiteral(".svg");
}

QPixmap zeichneEigene(const QString &symbol, int pixel)
{
    QSvgRenderer zeichner(eigeneDatei(symbol));
    // A missing or unreadable file gives a null pixmap rather than a blank square.
    if (!zeichner.isValid())
        return {};
    QPixmap bild(pixel, pixel);
    // Starts transparent so that only the drawing's strokes carry alpha, which the tinting in bild
    // relies on.
    bild.fill(Qt::transparent);
    QPainter maler(&bild);
    maler.setRenderHint(QPainter::Antialiasing);
    zeichner.render(&maler, QRectF(0, 0, pixel, pixel));
    return bild;
}

} // namespace

QStringList alle()
{
    QStringList namen;
    for (const Zuordnung &z : tabelle)
        namen << QString::fromLatin1(z.symbol);
    return namen;
}

QString themenname(const QString &symbol)
{
    const Zuordnung *z = finde(symbol);
    return z ? QString::fromLatin1(z->thema) : QString();
}

QIcon icon(const QString &symbol)
{
    const Zuordnung *z = finde(symbol);
    if (!z)
        return {};
    QIcon eigenes;
    // Our drawing goes in at every size so that it can stand in when the theme lacks the name.
    for (int seite : {16, 22, 24, 32, 48, 64})
        eigenes.addPixmap(zeichneEigene(symbol, seite));
    const QString thema = QString::fromLatin1(z->thema);
    if (thema.isEmpty())
        return eigenes;
    return QIcon::fromTheme(thema, eigenes);
}

QPixmap bild(const QString &symbol, int seite, const QColor &farbe, qreal pixelverhaeltnis)
{
    const Zuordnung *z = finde(symbol);
    if (!z || seite <= 0)
        return {};
    // Buttons and rows ask for the same few images on every repaint.
    const QString schluessel = QStringLiteral("quib-symbol:%1:%2:%3:%4:%5")
                                   .arg(symbol, QString::number(seite), QString::number(farbe.rgba(), 16),
                                        QString::number(pixelverhaeltnis), QIcon::themeName());
    QPixmap form;
    // The key holds the symbol, the size, the colour with alpha in hex, the ratio and the theme
    // name, so another colour or a theme switch never reuses an old entry.
    if (QPixmapCache::find(schluessel, &form))
        return form;

    const QString thema = QString::fromLatin1(z->thema);
    if (!thema.isEmpty() && QIcon::hasThemeIcon(thema))
        form = QIcon::fromTheme(thema).pixmap(QSize(seite, seite), pixelverhaeltnis);
    if (form.isNull()) {
        // Rendered in device pixels: size 24 at ratio 1.5 gives lround(36.0) = 36, and the ratio
        // set next makes it 24 device-independent pixels again.
        form = zeichneEigene(symbol, static_cast<int>(std::lround(seite * pixelverhaeltnis)));
        form.setDevicePixelRatio(pixelverhaeltnis);
    }
    // Neither source gave an image: returns null without caching, so the next call tries again.
    if (form.isNull())
        return {};
    // Keep the shape, take the colour.
    QPainter maler(&form);
    // SourceIn keeps each pixel's alpha and replaces its colour, leaving only the shape in farbe.
    maler.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in device-independent units, so this size covers the whole pixmap at any
    // ratio.
    maler.fillRect(QRectF(QPointF(0, 0), form.deviceIndependentSize()), farbe);
    maler.end();
    QPixmapCache::insert(schluessel, form);
    return form;
}

QIcon ausSvg(const QString &datei, std::initializer_list<int> seiten)
{
    QSvgRenderer zeichner(datei);
    if (!zeichner.isValid())
        return {};
    QIcon icon;
    for (int seite : seiten) {
        QPixmap bild(seite, seite);
        bild.fill(Qt::transparent);
        QPainter maler(&bild);
        maler.setRenderHint(QPainter::Antialiasing);
        zeichner.render(&maler, QRectF(0, 0, seite, seite));
        // Painting ends before the pixmap is handed to the icon.
        maler.end();
        icon.addPixmap(bild);
    }
    return icon;
}

} // namespace quib::Symbole

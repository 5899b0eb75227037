/*
 * Reads multipart/form-data bodies without decoding part contents. grenze takes the boundary from
 * a Content-Type value. zerlege walks the body delimiter by delimiter, collecting each part's
 * header lines, its name and filename from Content-Disposition, and its raw bytes. Both use
 * parameter, which splits the "; key=value" tail of a header. Malformed input yields none rather
 * than a partial list.
 */
#include "Mehrteil.h"

namespace quib::testportal::Mehrteil {

namespace {

// Reaching this many parts before another delimiter line fails the whole body, so the 1001st part
// is refused.
constexpr int hoechstensTeile = 1000;
// Longest header block of one part, counted from its first header byte: 16 KiB.
constexpr qsizetype hoechstensKopf = 16 * 1024;

// Splits "form-data; name=\"a\"; filename=\"b\"" into its parameters; quoted
// values end at the next quotation mark.
QList<QPair<QByteArray, QByteArray>> parameter(const QByteArray &wert)
{
    QList<QPair<QByteArray, QByteArray>> ergebnis;
    // The main value before the first ';' is skipped; a text without ';' gives no parameters.
    qsizetype i = wert.indexOf(';');
    while (i >= 0 && i < wert.size()) {
        ++i;
        while (i < wert.size() && (wert[i] == ' ' || wert[i] == '\t'))
            ++i;
        const qsizetype gleich = wert.indexOf('=', i);
        if (gleich < 0)
            break;
        // Names are lower-cased, so "Name=" matches "name".
        const QByteArray name = wert.mid(i, gleich - i).trimmed().toLower();
        i = gleich + 1;
        QByteArray inhalt;
        if (i < wert.size() && wert[i] == '"') {
            const qsizetype ende = wert.indexOf('"', i + 1);
            if (ende < 0) {
                // An unterminated quote takes the rest of the text and ends the scan.
                inhalt = wert.mid(i + 1);
                i = wert.size();
            } else {
                inhalt = wert.mid(i + 1, ende - i - 1);
                // Anything between the closing quote and the next ';' is dropped; with no further
                // ';', i becomes -1 and the loop ends.
                i = wert.indexOf(';', ende);
            }
        } else {
            const qsizetype ende = wert.indexOf(';', i);
            inhalt = wert.mid(i, ende < 0 ? -1 : ende - i).trimmed();
            i = ende;
        }
        ergebnis.append({name, inhalt});
    }
    return ergebnis;
}

} // namespace

std::optional<QByteArray> grenze(const QByteArray &inhaltstyp)
{
    const qsizetype semikolon = inhaltstyp.indexOf(';');
    // The media type is compared lower-cased, so "Multipart/Form-Data; boundary=x" is accepted; a
    // type without ';' cannot carry a boundary.
    const QByteArray art = inhaltstyp.left(semikolon < 0 ? -1 : semikolon).trimmed().toLower();
    if (art != "multipart/form-data" || semikolon < 0)
        return std::nullopt;
    // mid(semikolon) keeps the ';' that parameter needs to start; the first usable boundary of 1
    // to 200 bytes wins.
    for (const auto &[name, wert] : parameter(inhaltstyp.mid(semikolon)))
        if (name == "boundary" && !wert.isEmpty() && wert.size() <= 200)
            return wert;
    return std::nullopt;
}

std::optional<QList<Testportal::Teil>> zerlege(const QByteArray &koerper, const QByteArray &grenze)
{
    const QByteArray trenner = "--" + grenze;
    // For boundary "x" the body opens with "--x", and each part ends at "\r\n--x", so the CRLF
    // belongs to the delimiter rather than to the content.
    const QByteArray zwischen = "\r\n" + trenner;
    QList<Testportal::Teil> teile;

    // A preamble before the first delimiter is allowed and ignored.
    qsizetype pos;
    if (koerper.startsWith(trenner)) {
        pos = trenner.size();
    } else {
        const qsizetype erster = koerper.indexOf(zwischen);
        if (erster < 0)
            return std::nullopt;
        pos = erster + zwischen.size();
    }

    while (true) {
        // "--" right after a delimiter marks the last one, so the parts collected so far are the
        // result.
        if (koerper.mid(pos, 2) == "--")
            return teile;  // closing delimiter; an epilogue is ignored
        // Transport padding, then the line break that ends the delimiter line.
        while (pos < koerper.size() && (koerper[pos] == ' ' || koerper[pos] == '\t'))
            ++pos;
        if (koerper.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        if (teile.size() >= hoechstensTeile)
            return std::nullopt;

        // The search starts at the delimiter line's own CRLF, so a part with no header lines is
        // found with kopfEnde == pos - 2, and the header loop is skipped.
        const qsizetype kopfEnde = koerper.indexOf("\r\n\r\n", pos - 2);
        if (kopfEnde < 0 || kopfEnde - pos > hoechstensKopf)
            return std::nullopt;
        Testportal::Teil teil;
        if (kopfEnde >= pos) {
            for (const QByteArray &zeile : koerper.mid(pos, kopfEnde - pos).split('\n')) {
                const QByteArray sauber = zeile.endsWith('\r') ? zeile.chopped(1) : zeile;
                const qsizetype doppelpunkt = sauber.indexOf(':');
                // A line without a name before ':' fails the whole body.
                if (doppelpunkt <= 0)
                    return std::nullopt;
                const QByteArray name = sauber.left(doppelpunkt).trimmed();
                const QByteArray wert = sauber.mid(doppelpunkt + 1).trimmed();
                teil.kopfzeilen.append({name, wert});
                const QByteArray klein = name.toLower();
                if (klein == "content-type") {
                    teil.inhaltstyp = wert;
                } else if (klein == "content-disposition") {
                    // A later name or filename parameter overrides an earlier one.
                    for (const auto &[p, w] : parameter(wert)) {
                        if (p == "name")
                            teil.name = w;
                        else if (p == "filename")
                            teil.dateiname = w;
                    }
                }
            }
        }
        const qsizetype inhaltAnfang = kopfEnde + 4;
        const qsizetype inhaltEnde = koerper.indexOf(zwischen, inhaltAnfang);
        if (inhaltEnde < 0)
            return std::nullopt;
        teil.inhalt = koerper.mid(inhaltAnfang, inhaltEnde - inhaltAnfang);
        teile.append(std::move(teil));
        // pos now sits after the delimiter, where the loop checks for "--" or padding plus CRLF.
        pos = inhaltEnde + zwischen.size();
    }
}

} // namespace quib::testportal::Mehrteil

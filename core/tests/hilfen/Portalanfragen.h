#pragma once

// Small helpers for tests that speak to the test portal with a plain HTTP
// client (cpp-httplib).

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <string>

namespace quib::testhilfen {

// RFC 7636, appendix B.
inline const std::string rfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
inline const std::string rfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

inline QJsonObject alsObjekt(const std::string &body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

inline httplib::Headers mitToken(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toStdString()}};
}

inline const char *const formular = "application/x-www-form-urlencoded; charset=utf-8";

// A multipart body as the client builds it: the source part, then the files.
inline std::string mehrteil(const std::string &grenze, const QList<QPair<std::string, std::string>> &dateien)
{
    std::string b = "--" + grenze + "\r\nContent-Disposition: form-data; name=\"quelle\"\r\n\r\ndesktop\r\n";
    for (const auto &[name, inhalt] : dateien)
        b += "--" + grenze + "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" + name
             + "\"\r\nContent-Type: application/pdf\r\n\r\n" + inhalt + "\r\n";
    return b + "--" + grenze + "--\r\n";
}

// Uploads the files as the client would, under the boundary "quib-TEST".
inline httplib::Result hochladen(httplib::Client &klient, const QString &token,
                                 const QList<QPair<std::string, std::string>> &dateien)
{
    const std::string grenze = "quib-TEST";
    return klient.Post("/api/v1/belege", mitToken(token), mehrteil(grenze, dateien),
                       ("multipart/form-data; boundary=" + grenze).c_str());
}

} // namespace quib::testhilfen

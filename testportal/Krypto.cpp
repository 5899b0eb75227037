/*
 * Wraps libcrypto for hashing and random text: sha256 is the base that sha256Hex turns into hex,
 * and zufallsText draws raw bytes and hands them to base64url.
 */
#include "Krypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace quib::testportal::Krypto {

QByteArray sha256(const QByteArray &daten)
{
    // Big enough for any digest; laenge receives the actual length, 32 for SHA-256.
    unsigned char wert[EVP_MAX_MD_SIZE];
    unsigned int laenge = 0;
    if (EVP_Digest(daten.constData(), static_cast<size_t>(daten.size()), wert, &laenge,
                   EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 fehlgeschlagen");
    return QByteArray(reinterpret_cast<const char *>(wert), static_cast<qsizetype>(laenge));
}

QString sha256Hex(const QByteArray &daten)
{
    return QString::fromLatin1(sha256(daten).toHex());
}

QString base64url(const QByteArray &daten)
{
    return QString::fromLatin1(
        daten.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString zufallsText(int anzahl)
{
    // 32 bytes give 43 characters: 256 bits at 6 bits per character, rounded up, with no padding.
    QByteArray bytes(anzahl, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), anzahl) != 1)
        throw std::runtime_error("Zufallsgenerator nicht verfügbar");
    return base64url(bytes);
}

} // namespace quib::testportal::Krypto

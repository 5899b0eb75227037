/*
 * Wraps an OpenSSL digest context for SHA-256. A failure to create, initialize or update it sets
 * gescheitert_, after which nimm ignores input and hex returns none.
 */
#include "upload/Pruefsumme.h"

#include <QByteArray>

#include <openssl/evp.h>

namespace quib {

void Pruefsumme::Frei::operator()(evp_md_ctx_st *kontext) const
{
    EVP_MD_CTX_free(kontext);
}

Pruefsumme::Pruefsumme() : kontext_(EVP_MD_CTX_new())
{
    gescheitert_ = !kontext_ || EVP_DigestInit_ex(kontext_.get(), EVP_sha256(), nullptr) != 1;
}

Pruefsumme::~Pruefsumme() = default;

void Pruefsumme::nimm(QByteArrayView daten)
{
    // Empty views are skipped, so a zero-length piece never reaches OpenSSL.
    if (!gescheitert_ && !daten.isEmpty())
        gescheitert_ = EVP_DigestUpdate(kontext_.get(), daten.data(), size_t(daten.size())) != 1;
}

std::optional<QString> Pruefsumme::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int laenge = 0;
    if (gescheitert_ || EVP_DigestFinal_ex(kontext_.get(), digest, &laenge) != 1 || laenge != 32) {
        gescheitert_ = true;
        return std::nullopt;
    }
    gescheitert_ = true; // finished: no second call
    // The 32 digest bytes become 64 hexadecimal characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(laenge)).toHex());
}

} // namespace quib

#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace quib {

// A SHA-256 digest built piece by piece, so a file can be fingerprinted
// while it is written instead of being read back afterwards.
class Pruefsumme {
public:
    Pruefsumme();
    ~Pruefsumme();
    Pruefsumme(const Pruefsumme &) = delete;
    Pruefsumme &operator=(const Pruefsumme &) = delete;

    void nimm(QByteArrayView daten);
    // Lower-case hexadecimal, as Format::sha256 gives it; none when the
    // digest could not be computed. Ends the digest: call once.
    std::optional<QString> hex();

private:
    struct Frei {
        void operator()(evp_md_ctx_st *kontext) const;
    };
    std::unique_ptr<evp_md_ctx_st, Frei> kontext_;
    bool gescheitert_ = false;
};

} // namespace quib

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quib {

// The one keyring item per company that holds its access token: a Secret
// Service item with the attributes "service" = Gemeinsam::dienst() and
// "account" = mandant, the attributes Gemeinsam::liesToken looks for. The
// item's label names the company, never the token.
// Every call is synchronous on the caller's thread and ends within the same
// bound as a token lookup, also when the keyring does not answer.
namespace Schluesselbund {

// Where the access migration keeps its marker (the model's settings key
// "schluesselbund-zugriff"): read gives the stored text or none, write
// stores a text.
struct Markenablage {
    std::function<std::optional<QString>()> lies;
    std::function<void(const QString &)> schreibe;
};

// Deletes the company's item, then adds one with the token. True exactly
// when the keyring took the new item; false without session bus or Secret
// Service, when the keyring refuses, or when it does not answer in time.
bool schreibe(const QString &token, const QString &mandant);

// Deletes the company's item; a missing item or keyring is no error.
void loesche(const QString &mandant);

// Runs the access migration once per version: when the marker
// "zugriff-" + version is not stored yet, it is stored. The Secret Service
// keeps no per-program access list, so there is nothing to rewrite and the
// listed companies' items stay untouched.
void erweitereZugriff(const QStringList &mandanten, const QString &version, const Markenablage &ablage);

} // namespace Schluesselbund
} // namespace quib

#pragma once

#include <QString>

#include <optional>

namespace quib {

// Names that the application and the drive share: the shared container
// ($XDG_DATA_HOME/<dienst>/gruppe, mode 0700), the drive inbox and filing cache
// per company inside it, the keyring service and the token lookup.
namespace Gemeinsam {

// The application id (build setting QUIB_DIENST, "quib" by default): the
// keyring service of the access tokens and the name of the data folder.
QString dienst();

// The shared container, created with mode 0700 when missing; none when it
// cannot be made or is not a folder of this user.
std::optional<QString> container();

// The company's drive inbox: container + "/eingang/" + mandant. Nothing is
// created. None without container, and for a mandant that is not a plain
// file name (it comes from the portal and must not steer the path).
std::optional<QString> eingang(const QString &mandant);

// The drive's filing cache of the company: container + "/ablage-" + mandant +
// ".json". None as for eingang.
std::optional<QString> ablageCache(const QString &mandant);

// The company's access token from the Secret Service (service = dienst(),
// account = mandant). None on any failure: no session bus, no Secret Service,
// no item, a secret that is not UTF-8, or no answer within a few seconds.
std::optional<QString> liesToken(const QString &mandant);

} // namespace Gemeinsam
} // namespace quib

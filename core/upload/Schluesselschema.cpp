/*
 * Supplies the single libsecret schema for token items, built once on first use, and a check that
 * looks for a session bus without contacting it.
 */
#include "upload/Schluesselschema.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

namespace quib::Schluesselschema {

const SecretSchema &schema()
{
    static const SecretSchema s = [] {
        SecretSchema schema{};
        schema.name = "org.freedesktop.Secret.Generic";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return s;
}

bool sitzungsbusDa()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray laufzeit = qgetenv("XDG_RUNTIME_DIR");
    if (laufzeit.isEmpty())
        return false;
    struct stat info {};
    // The socket at $XDG_RUNTIME_DIR/bus counts only if it exists and is a socket; a plain file
    // there gives false.
    return ::stat((laufzeit + "/bus").constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace quib::Schluesselschema

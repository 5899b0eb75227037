#pragma once

// libsecret (GLib) comes before any Qt header: Qt's "signals" keyword macro
// would otherwise break GIO's headers. Include this header first.
#include <libsecret/secret.h>

namespace quib::Schluesselschema {

// How a company's token item is found: by its "service" and "account"
// attributes only, also items written by other tools (secret-tool) under
// another schema name. Reading and writing must use this one schema.
const SecretSchema &schema();

// True when a session bus can be reached without GLib starting one (it
// would autolaunch dbus-launch under X11 otherwise).
bool sitzungsbusDa();

} // namespace quib::Schluesselschema

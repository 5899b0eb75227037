#pragma once

#include <QString>

namespace quib {

// One file of an upload request.
struct Uploaddatei {
    // Display name as the queue row holds it; sent as the part's file name.
    QString name;
    // MIME type of the file's kind.
    QString mime;
    // Absolute path of the working copy whose bytes are sent.
    QString url;
    // SHA-256 of the working copy, 64 lower-case hex digits; the portal's
    // answer reports the file under this key.
    QString hash;

    bool operator==(const Uploaddatei &) const = default;
};

} // namespace quib

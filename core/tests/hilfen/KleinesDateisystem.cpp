/*
 * Mounts a size-limited tmpfs when constructed and remembers whether mount returned zero, so the
 * destructor unmounts only what it mounted.
 */
#include "hilfen/KleinesDateisystem.h"

#include <QFile>

#include <sys/mount.h>

namespace quib {

KleinesDateisystem::KleinesDateisystem(const QString &ort_, qint64 bytes)
    : ort(ort_)
{
    const QByteArray optionen = "size=" + QByteArray::number(bytes) + ",mode=0755";
    eingehaengt = ::mount("tmpfs", QFile::encodeName(ort).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          optionen.constData())
        == 0;
}

KleinesDateisystem::~KleinesDateisystem()
{
    // A lazy detach also succeeds while files inside are still open.
    if (eingehaengt)
        ::umount2(QFile::encodeName(ort).constData(), MNT_DETACH);
}

} // namespace quib

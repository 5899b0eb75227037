/*
 * Routes address schemes to this object through QDesktopServices. The constructor calls fange for
 * each given scheme; fange records a scheme once, lasse gives one back, and the destructor unsets
 * every recorded scheme. oeffne is registered as the handler slot and collects each address in
 * order.
 */
#include "hilfen/Adressfaenger.h"

#include <QDesktopServices>

namespace quib::test {

Adressfaenger::Adressfaenger(const QStringList &schemata)
{
    for (const QString &schema : schemata)
        fange(schema);
}

Adressfaenger::~Adressfaenger()
{
    for (const QString &schema : std::as_const(schemata_))
        QDesktopServices::unsetUrlHandler(schema);
}

void Adressfaenger::fange(const QString &schema)
{
    QDesktopServices::setUrlHandler(schema, this, "oeffne");
    if (!schemata_.contains(schema))
        schemata_.append(schema);
}

void Adressfaenger::lasse(const QString &schema)
{
    QDesktopServices::unsetUrlHandler(schema);
    schemata_.removeAll(schema);
}

void Adressfaenger::oeffne(const QUrl &adresse)
{
    adressen.append(adresse);
}

} // namespace quib::test

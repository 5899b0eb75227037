#include "ablage/Textvorrat.h"

namespace quib {

void Textvorrat::teile(AblageEintrag &e)
{
    // Names and checksums are one per document: nothing to share.
    teile(e.art);
    teile(e.datum);
    teile(e.partner);
    teile(e.waehrung);
    teile(e.status);
    teile(e.mime);
    teile(e.geaendert);
}

void Textvorrat::teile(QString &text)
{
    const auto gefunden = texte_.constFind(text);
    if (gefunden == texte_.constEnd())
        texte_.insert(text);
    else if (gefunden->constData() != text.constData())
        text = *gefunden;
}

void Textvorrat::teile(std::optional<QString> &text)
{
    if (text)
        teile(*text);
}

} // namespace quib

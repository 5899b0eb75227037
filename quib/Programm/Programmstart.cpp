/*
 * Sets the application-wide font and window icon, then installs Qt's own translation for the
 * desktop's locale, reporting whether one was found or needed.
 */
#include "Programm/Programmstart.h"

#include "Marke/Logo.h"
#include "Marke/Marke.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quib::Programmstart {

bool richteEin()
{
    Marke::registriereSchrift();
    QApplication::setFont(Marke::schrift(13, QFont::Normal));
    QApplication::setWindowIcon(Logo::programmsymbol());

    // The translator belongs to the application; a second call replaces it.
    QCoreApplication *app = QCoreApplication::instance();
    const QString name = QStringLiteral("quib-qt-uebersetzung");
    // On the first call findChild finds nothing and returns null, and deleting null does nothing.
    delete app->findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly);
    auto *uebersetzung = new QTranslator(app);
    uebersetzung->setObjectName(name);
    const QLocale sprache;
    if (!uebersetzung->load(sprache, QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete uebersetzung;
        // A missing translation counts as a failure only when the locale is not English or C.
        return sprache.language() == QLocale::English || sprache.language() == QLocale::C;
    }
    QCoreApplication::installTranslator(uebersetzung);
    return true;
}

} // namespace quib::Programmstart

/*
 * Shows the model's questions as modal Qt windows: a message box whose custom buttons yield the
 * clicked index, a Qt-drawn folder chooser with a prompt row inserted above its grid, and a
 * combo-box company picker. Each first raises the active window, paints itself in Marke's colours,
 * and sets its labels to plain text. A result of none means the user cancelled or closed the
 * window. Demodialoge answers by itself any question that offers "Hochladen" and hands every other
 * question on.
 */
#include "Programm/Fensterdialoge.h"

#include "Marke/HauptKnopf.h"
#include "Marke/Marke.h"
#include "Marke/ZweitKnopf.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace quib {

namespace {

// Wide enough that a folder path and a sentence of the design's texts keep
// to one or two lines.
constexpr int textbreite = 400;

void holeNachVorn()
{
    // When no window of the application is active, nothing is raised.
    if (QWidget *fenster = QApplication::activeWindow())
        fenster->raise();
}

// The design's colours instead of the style's grey.
void faerbe(QWidget &fenster)
{
    QPalette p = fenster.palette();
    p.setColor(QPalette::Window, Marke::grund());
    p.setColor(QPalette::Base, Marke::flaeche());
    p.setColor(QPalette::Button, Marke::flaeche());
    // Disabled entries keep the style's dimmed text.
    for (const QPalette::ColorGroup gruppe : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole rolle : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(gruppe, rolle, Marke::text());
    fenster.setPalette(p);
}

// Titles and texts carry company names, paths and portal texts: never let
// a label guess rich text from them.
void alsText(QLabel &label, const QFont &schrift)
{
    label.setTextFormat(Qt::PlainText);
    // Selectable, so the user can mark and copy paths and names, but never editable.
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setFont(schrift);
}

QLabel *aufforderung(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    alsText(*label, Marke::schrift(14, QFont::DemiBold));
    label->setText(text);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("aufforderung"));
    return label;
}

// Qt's chooser knows no message of its own: it goes above the chooser's
// own rows, which move down by one.
void zeigeAufforderung(QFileDialog &dialog, const QString &nachricht)
{
    // Only a grid layout can be shifted. Anything else falls back to showing the message as the
    // window title.
    auto *gitter = qobject_cast<QGridLayout *>(dialog.layout());
    if (!gitter) {
        dialog.setWindowTitle(nachricht);
        return;
    }
    std::vector<std::tuple<QLayoutItem *, int, int, int, int>> teile;
    // Every item is taken out first, because re-adding items one row lower while the old ones
    // still occupied the grid would overlap them. takeAt(0) shifts the rest down each time.
    while (gitter->count() > 0) {
        int zeile = 0, spalte = 0, hoehe = 0, breite = 0;
        gitter->getItemPosition(0, &zeile, &spalte, &hoehe, &breite);
        teile.emplace_back(gitter->takeAt(0), zeile, spalte, hoehe, breite);
    }
    int spalten = 1;
    for (const auto &[teil, zeile, spalte, hoehe, breite] : teile) {
        gitter->addItem(teil, zeile + 1, spalte, hoehe, breite);
        // The prompt spans the widest extent; an item at column 1 with width 3 gives spalten 4.
        spalten = std::max(spalten, spalte + breite);
    }
    gitter->addWidget(aufforderung(nachricht, &dialog), 0, 0, 1, spalten);
}

} // namespace

std::optional<int> Fensterdialoge::frage(QString titel, QString text, QStringList knoepfe)
{
    holeNachVorn();
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("quib"));
    faerbe(box);
    box.setTextFormat(Qt::PlainText);
    box.setText(titel);
    if (!text.isEmpty())
        box.setInformativeText(text);
    // These are Qt's internal object names for the box's labels; if either is not found, that
    // label simply keeps the default style.
    if (QLabel *oben = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        alsText(*oben, Marke::schrift(14, QFont::DemiBold));
    if (QLabel *unten = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        alsText(*unten, Marke::schrift(13, QFont::Normal));
        // Keeps long informative texts from being squeezed into a narrow column.
        unten->setMinimumWidth(textbreite);
    }
    QList<QAbstractButton *> liste;
    for (qsizetype i = 0; i < knoepfe.size(); ++i) {
        // The first button is the default; the box owns its buttons.
        auto *knopf = new Knopf(i == 0 ? Knopf::Stil::haupt : Knopf::Stil::zweit, knoepfe.at(i));
        // Every button after the first gets RejectRole.
        box.addButton(knopf, i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            box.setDefaultButton(knopf);
        liste.append(knopf);
    }
    box.exec();
    // indexOf gives -1 when clickedButton is null or not one of these buttons, and that becomes
    // none.
    const qsizetype index = liste.indexOf(box.clickedButton());
    if (index < 0)
        return std::nullopt;
    return int(index);
}

std::optional<QString> Fensterdialoge::waehleOrdner(QString nachricht, QString start)
{
    holeNachVorn();
    QFileDialog dialog;
    dialog.setWindowTitle(QStringLiteral("quib"));
    faerbe(dialog);
    // The Qt-drawn dialog is required so that the dialog has the grid layout that
    // zeigeAufforderung edits.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    // A start that is no existing directory, an empty one included, falls back to the home folder.
    dialog.setDirectory(QFileInfo(start).isDir() ? start : QDir::homePath());
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Diesen Ordner nehmen"));
    zeigeAufforderung(dialog, nachricht);
    // Cancelling or an empty selection gives none; otherwise the first selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<int> Fensterdialoge::waehleFirma(QString titel, QStringList namen)
{
    holeNachVorn();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("quib"));
    faerbe(dialog);
    QVBoxLayout spalte(&dialog);
    QLabel text;
    alsText(text, Marke::schrift(14, QFont::DemiBold));
    text.setText(titel);
    QComboBox auswahl;
    auswahl.addItems(namen);
    auswahl.setFixedSize(260, 26);
    QDialogButtonBox knoepfe;
    auto *senden = new HauptKnopf(QStringLiteral("Senden"));
    knoepfe.addButton(senden, QDialogButtonBox::AcceptRole);
    knoepfe.addButton(new ZweitKnopf(QStringLiteral("Abbrechen")), QDialogButtonBox::RejectRole);
    // Senden is the default, so Enter accepts the dialog.
    senden->setDefault(true);
    QObject::connect(&knoepfe, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(&knoepfe, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    spalte.addWidget(&text);
    spalte.addWidget(&auswahl);
    spalte.addWidget(&knoepfe);
    // With an empty name list currentIndex is -1, which gives none even when the dialog is
    // accepted.
    if (dialog.exec() != QDialog::Accepted || auswahl.currentIndex() < 0)
        return std::nullopt;
    return auswahl.currentIndex();
}

std::optional<int> Demodialoge::frage(QString titel, QString text, QStringList knoepfe)
{
    // Only a question that offers a button with exactly this text is answered automatically, and
    // its index is returned as if that button had been clicked.
    const qsizetype hochladen = knoepfe.indexOf(QStringLiteral("Hochladen"));
    if (hochladen < 0)
        return Fensterdialoge::frage(std::move(titel), std::move(text), std::move(knoepfe));
    // The title is printed so a run without a screen still shows what was asked.
    std::fprintf(stderr, "quib (Demo): „%s“ – beantwortet mit „Hochladen“\n", titel.toUtf8().constData());
    std::fflush(stderr);
    return int(hochladen);
}

} // namespace quib

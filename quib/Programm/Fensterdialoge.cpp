#include "Programm/Fensterdialoge.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace quib {

namespace {

void holeNachVorn()
{
    if (QWidget *fenster = QApplication::activeWindow())
        fenster->raise();
}

} // namespace

std::optional<int> Fensterdialoge::frage(QString titel, QString text, QStringList knoepfe)
{
    holeNachVorn();
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("quib"));
    box.setText(titel);
    box.setInformativeText(text);
    QList<QAbstractButton *> liste;
    for (qsizetype i = 0; i < knoepfe.size(); ++i) {
        // The first button is the default; the box owns its buttons.
        QPushButton *knopf = box.addButton(knoepfe.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            box.setDefaultButton(knopf);
        liste.append(knopf);
    }
    box.exec();
    const qsizetype index = liste.indexOf(box.clickedButton());
    if (index < 0)
        return std::nullopt;
    return int(index);
}

std::optional<QString> Fensterdialoge::waehleOrdner(QString nachricht)
{
    holeNachVorn();
    QFileDialog dialog;
    dialog.setWindowTitle(nachricht);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Diesen Ordner nehmen"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<int> Fensterdialoge::waehleFirma(QString titel, QStringList namen)
{
    holeNachVorn();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("quib"));
    QVBoxLayout spalte(&dialog);
    QLabel text(titel);
    QComboBox auswahl;
    auswahl.addItems(namen);
    auswahl.setFixedSize(260, 26);
    QDialogButtonBox knoepfe;
    QPushButton *senden = knoepfe.addButton(QStringLiteral("Senden"), QDialogButtonBox::AcceptRole);
    knoepfe.addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    senden->setDefault(true);
    QObject::connect(&knoepfe, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(&knoepfe, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    spalte.addWidget(&text);
    spalte.addWidget(&auswahl);
    spalte.addWidget(&knoepfe);
    if (dialog.exec() != QDialog::Accepted || auswahl.currentIndex() < 0)
        return std::nullopt;
    return auswahl.currentIndex();
}

std::optional<int> Demodialoge::frage(QString titel, QString text, QStringList knoepfe)
{
    const qsizetype hochladen = knoepfe.indexOf(QStringLiteral("Hochladen"));
    if (hochladen < 0)
        return Fensterdialoge::frage(std::move(titel), std::move(text), std::move(knoepfe));
    std::fprintf(stderr, "quib (Demo): „%s“ – beantwortet mit „Hochladen“\n", titel.toUtf8().constData());
    std::fflush(stderr);
    return int(hochladen);
}

} // namespace quib

// The baseline of bench-leerlauf: a bare Qt Widgets program with a tray icon
// and one hidden window, doing nothing. What it costs while idle is what any
// tray program with Qt costs on this display.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget fenster;
    fenster.setWindowTitle(QStringLiteral("leerlauf-nackt"));
    fenster.resize(400, 300);
    fenster.hide();

    QPixmap bild(22, 22);
    bild.fill(QColor(0x33, 0x66, 0x99));
    QSystemTrayIcon symbol{QIcon(bild)};
    symbol.setToolTip(QStringLiteral("leerlauf-nackt"));
    symbol.show();

    return QApplication::exec();
}

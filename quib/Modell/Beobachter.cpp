#include "Modell/Beobachter.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quib {

namespace {

// Every change to a folder's entries and to the files in it. A link is
// never followed, and only a folder takes a watch.
constexpr std::uint32_t maske = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// The folder vanished or is no folder (a link, a file) by the time we got
// to it: nothing to watch there, and no failure.
bool nichtDa(int fehler)
{
    return fehler == ENOENT || fehler == ENOTDIR || fehler == ELOOP;
}

struct SchliesseOrdner {
    void operator()(DIR *d) const { ::closedir(d); }
};

} // namespace

Beobachter::Beobachter(const QStringList &ordner, std::function<void()> beiAenderung,
                       std::chrono::milliseconds verzoegerung)
    : beiAenderung(std::move(beiAenderung))
{
    verzoegerer.setSingleShot(true);
    verzoegerer.setInterval(verzoegerung);
    QObject::connect(&verzoegerer, &QTimer::timeout, &verzoegerer, [this] { verzoegerungUm(); });

    auto neu = std::make_unique<Strom>();
    neu->fd = Deskriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!neu->fd)
        return;
    strom = std::move(neu);
    for (const QString &wurzel : ordner)
        wurzeln.append(QDir::cleanPath(wurzel));
    for (const QString &wurzel : std::as_const(wurzeln)) {
        if (!beobachteBaum(wurzel)) {
            strom.reset();
            return;
        }
    }
    strom->melder = std::make_unique<QSocketNotifier>(strom->fd.fd(), QSocketNotifier::Read);
    QObject::connect(strom->melder.get(), &QSocketNotifier::activated, strom->melder.get(), [this] { lies(); });
}

Beobachter::~Beobachter() = default;

bool Beobachter::hatStrom() const
{
    return strom != nullptr;
}

bool Beobachter::sammelt() const
{
    return verzoegerer.isActive();
}

QStringList Beobachter::beobachtet() const
{
    QStringList liste;
    if (strom) {
        for (const auto &[wd, pfad] : strom->ordner)
            liste.append(pfad);
    }
    liste.sort();
    return liste;
}

// Adds a watch to the folder and every folder below it, walking by name
// without following links. False when a watch cannot be added.
bool Beobachter::beobachteBaum(const QString &wurzel)
{
    std::unordered_set<int> indiesemGang; // a folder seen twice (bind mount) is not walked again
    std::vector<QString> offen{wurzel};
    while (!offen.empty()) {
        const QString pfad = std::move(offen.back());
        offen.pop_back();
        const QByteArray lokal = QFile::encodeName(pfad);
        const int wd = ::inotify_add_watch(strom->fd.fd(), lokal.constData(), maske);
        if (wd < 0) {
            if (nichtDa(errno))
                continue;
            return false;
        }
        strom->ordner[wd] = pfad;
        if (!indiesemGang.insert(wd).second)
            continue;

        const int fd = ::open(lokal.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (nichtDa(errno))
                continue;
            return false;
        }
        const std::unique_ptr<DIR, SchliesseOrdner> liste(::fdopendir(fd));
        if (!liste) {
            ::close(fd);
            return false;
        }
        while (const dirent *e = ::readdir(liste.get())) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..")
                continue;
            bool istOrdner = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat info {};
                istOrdner = ::fstatat(::dirfd(liste.get()), e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISDIR(info.st_mode);
            }
            if (istOrdner)
                offen.push_back(pfad + QLatin1Char('/') + QFile::decodeName(e->d_name));
        }
    }
    return true;
}

// Drops the watches of a folder and of everything below it (it moved away).
void Beobachter::vergissBaum(const QString &wurzel)
{
    const QString darunter = wurzel + QLatin1Char('/');
    for (auto it = strom->ordner.begin(); it != strom->ordner.end();) {
        if (it->second == wurzel || it->second.startsWith(darunter)) {
            ::inotify_rm_watch(strom->fd.fd(), it->first);
            it = strom->ordner.erase(it);
        } else {
            ++it;
        }
    }
}

void Beobachter::lies()
{
    alignas(inotify_event) char puffer[64 * 1024];
    bool etwas = false;
    bool ueberlauf = false;
    bool gescheitert = false;
    for (;;) {
        const ssize_t n = ::read(strom->fd.fd(), puffer, sizeof puffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: everything read
        for (const char *p = puffer; p < puffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            p += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                ueberlauf = etwas = true;
                continue;
            }
            const auto gefunden = strom->ordner.find(e->wd);
            if (e->mask & IN_IGNORED) {
                if (gefunden != strom->ordner.end())
                    strom->ordner.erase(gefunden);
                continue;
            }
            etwas = true;
            if (gefunden == strom->ordner.end())
                continue;
            const QString ordner = gefunden->second;
            if (e->mask & IN_MOVE_SELF) {
                // A watch follows its folder wherever it moves; a root moved
                // away is no longer ours. Folders below a root are handled
                // through their parent's IN_MOVED_FROM.
                if (wurzeln.contains(ordner))
                    vergissBaum(ordner);
                continue;
            }
            if (!(e->mask & IN_ISDIR) || e->len == 0)
                continue;
            const QString pfad = ordner + QLatin1Char('/') + QFile::decodeName(e->name);
            if (e->mask & IN_MOVED_FROM)
                vergissBaum(pfad);
            else if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && !gescheitert)
                gescheitert = !beobachteBaum(pfad);
        }
    }
    // Events were lost, new folders among them perhaps: walk every root again.
    if (ueberlauf && !gescheitert) {
        for (const QString &wurzel : std::as_const(wurzeln)) {
            if (!beobachteBaum(wurzel)) {
                gescheitert = true;
                break;
            }
        }
    }
    if (gescheitert) {
        // Watching only part of the folders would hide changes for good;
        // without stream the caller's timer takes over. The reader goes once
        // its own signal has returned.
        strom->melder->setEnabled(false);
        QTimer::singleShot(0, &verzoegerer, [this] { strom.reset(); });
    }
    if (etwas)
        geaendert(); // last: the callback may kick work that replaces us
}

void Beobachter::geaendert()
{
    if (verzoegerer.isActive()) {
        nachzuegler = true;
        return;
    }
    verzoegerer.start();
    const std::function<void()> rufe = beiAenderung;
    if (rufe)
        rufe();
}

void Beobachter::verzoegerungUm()
{
    if (!nachzuegler)
        return;
    nachzuegler = false;
    verzoegerer.start();
    const std::function<void()> rufe = beiAenderung;
    if (rufe)
        rufe();
}

} // namespace quib

// Things that stand at a file's name but are no regular file, for the readers
// that must refuse them at once: a FIFO would block, a device never ends.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

inline void AddSpecialFileRows()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a FIFO") << "link to fifo";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero";
    QTest::newRow("directory") << "directory";
    QTest::newRow("socket") << "socket";
}

// Makes one of the rows' kinds at name in dir; a socket stays bound while the
// object lives.
class SpecialFile {
public:
    SpecialFile(const QTemporaryDir &dir, const QByteArray &name, const QString &kind)
    {
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        if (kind == QLatin1String("fifo")) {
            made_ = mkfifo(name.constData(), 0600) == 0;
        } else if (kind == QLatin1String("link to fifo")) {
            made_ = mkfifo(fifo.constData(), 0600) == 0 && symlink(fifo.constData(), name.constData()) == 0;
        } else if (kind == QLatin1String("link to /dev/zero")) {
            made_ = symlink("/dev/zero", name.constData()) == 0;
        } else if (kind == QLatin1String("directory")) {
            made_ = mkdir(name.constData(), 0700) == 0;
        } else {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (std::size_t(name.size()) >= sizeof address.sun_path)
                return;
            std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
            sock_ = socket(AF_UNIX, SOCK_STREAM, 0);
            made_ = sock_ >= 0 && bind(sock_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
    }
    ~SpecialFile()
    {
        if (sock_ >= 0)
            close(sock_);
    }
    SpecialFile(const SpecialFile &) = delete;
    SpecialFile &operator=(const SpecialFile &) = delete;

    bool Made() const { return made_; }

private:
    bool made_ = false;
    int sock_ = -1;
};

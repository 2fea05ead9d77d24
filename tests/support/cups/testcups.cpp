/*
 * Runs a throwaway print scheduler and reads back what was printed through it. Start() writes the
 * configuration into the temporary directory, launches cupsd and polls until it answers; the
 * lpstat and lpadmin calls find it through the CUPS_SERVER variable set there. AddPrinter() gives
 * each queue a file as its device, so once WaitForJobs() reports an empty queue, the path from
 * OutputFile() can be handed to PrintedPagesText() or PrintedPaper(). Those two are independent of
 * the class and work on files through external PDF tools.
 */
#include "testcups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

bool WriteFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Directories for administration programs are often absent from an ordinary user's PATH, so they
// are searched as a second attempt.
const QStringList kSystemBin = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

// Gives an empty string when the program is in neither place; Run() turns that into a plain
// failure.
QString Tool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? QStandardPaths::findExecutable(name, kSystemBin) : path;
}

} // namespace

// Keep the template short: the socket lives in this directory, and Linux limits a Unix socket path
// to about 108 bytes.
TestCupsServer::TestCupsServer() : dir_(QDir::tempPath() + QStringLiteral("/tstcups-XXXXXX")) {}

// The scheduler must be down before dir_ is destroyed, because that removes the directory it works
// in.
TestCupsServer::~TestCupsServer() { Stop(); }

QString TestCupsServer::CupsdPath() { return Tool(QStringLiteral("cupsd")); }

QString TestCupsServer::Socket() const { return dir_.filePath(QStringLiteral("cups.sock")); }

QString TestCupsServer::OutputFile(const QString &name) const
{
    return dir_.filePath(QStringLiteral("out/") + name + QStringLiteral(".prn"));
}

bool TestCupsServer::Start(QString *why)
{
    const QString cupsd = CupsdPath();
    if (cupsd.isEmpty() || !dir_.isValid()) {
        *why = QStringLiteral("cupsd is not installed");
        return false;
    }
    const QString root = dir_.path();
    // Filters run as an unprivileged user, who must reach the PPDs and spool.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                    | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // These names must agree with the paths in cups-files.conf below; "out" is the one
    // OutputFile() uses.
    for (const char *sub : {"spool", "cache", "state", "log", "out"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));

    // Group runs the filters; it must differ from SystemGroup (administrators).
    QString user = QStringLiteral("lp"), groupName = QStringLiteral("lp"), systemGroup = QStringLiteral("root");
    // Started as root, the scheduler uses lp for filters and root for administrators. Otherwise
    // the caller's own user and group are taken, and if that group happens to be root, SystemGroup
    // moves to lpadmin to keep the two different.
    if (geteuid() != 0) {
        // A scheduler started by an ordinary user runs its filters as that user.
        if (const passwd *pw = getpwuid(geteuid()))
            user = QString::fromLocal8Bit(pw->pw_name);
        if (const struct group *gr = getgrgid(getegid()))
            groupName = QString::fromLocal8Bit(gr->gr_name);
        if (groupName == systemGroup)
            systemGroup = QStringLiteral("lpadmin");
    }
    // The socket is the only Listen address, so no TCP port is opened and several test runs can
    // coexist.
    const QByteArray conf = QStringLiteral(
        "Listen %1\n"
        "LogLevel info\n"
        "WebInterface No\n"
        "Browsing No\n"
        "BrowseLocalProtocols none\n"
        "DefaultAuthType None\n"
        "MaxJobs 0\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        .arg(Socket()).toLocal8Bit();
    const QByteArray files = QStringLiteral(
        "FileDevice Yes\n"
        "ServerRoot %1\n"
        "RequestRoot %1/spool\n"
        "CacheDir %1/cache\n"
        "StateDir %1/state\n"
        "TempDir %1/spool\n"
        "AccessLog %1/log/access_log\n"
        "ErrorLog %1/log/error_log\n"
        "PageLog %1/log/page_log\n"
        "ServerBin /usr/lib/cups\n"
        "DataDir /usr/share/cups\n"
        "User %2\n"
        "Group %3\n"
        "SystemGroup %4\n"
        "Sandboxing Relaxed\n")
        .arg(root, user, groupName, systemGroup).toLocal8Bit();
    if (!WriteFile(root + QStringLiteral("/cupsd.conf"), conf)
        || !WriteFile(root + QStringLiteral("/cups-files.conf"), files)) {
        *why = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }

    // Child processes inherit this, which is how the command-line tools run below reach this
    // scheduler rather than the system's.
    qputenv("CUPS_SERVER", Socket().toLocal8Bit());
    cupsd_ = std::make_unique<QProcess>();
    cupsd_->setProcessChannelMode(QProcess::MergedChannels);
    // The scheduler goes with the test even when the test dies.
    cupsd_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -f cupsd stays in the foreground and remains this QProcess's child; if it went to the
    // background, state() and terminate() would no longer concern the real scheduler.
    cupsd_->start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    if (!cupsd_->waitForStarted(10000)) {
        *why = QStringLiteral("cupsd did not start");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // A started process does not yet mean a listening socket, so lpstat -r is asked about every
    // 100 ms. The limit is checked between rounds, so a slow lpstat can stretch the wait past 20
    // seconds.
    while (timer.elapsed() < 20000) {
        QString out;
        if (Run(Tool(QStringLiteral("lpstat")), {QStringLiteral("-r")}, &out)
            && out.contains(QStringLiteral("is running")))
            return true;
        // A scheduler that has already exited, for instance over its configuration, is reported at
        // once instead of after the full wait.
        if (cupsd_->state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    QFile log(root + QStringLiteral("/log/error_log"));
    log.open(QIODevice::ReadOnly);
    *why = QStringLiteral("cupsd did not answer: ") + QString::fromLocal8Bit(cupsd_->readAll())
           + QString::fromLocal8Bit(log.readAll().right(2000));
    // Comes after the message is built, since Stop() discards the process object and its unread
    // output.
    Stop();
    return false;
}

void TestCupsServer::Stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit Stop().
    if (!cupsd_)
        return;
    if (cupsd_->state() != QProcess::NotRunning) {
        // SIGTERM lets the scheduler shut down in order; it is killed only if it is still there
        // after 10 seconds.
        cupsd_->terminate();
        if (!cupsd_->waitForFinished(10000)) {
            cupsd_->kill();
            cupsd_->waitForFinished(5000);
        }
    }
    cupsd_.reset();
}

bool TestCupsServer::Run(const QString &program, const QStringList &args, QString *output)
{
    if (program.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // False covers both a program that could not start and one still running after 30 seconds;
    // output is left untouched in either case.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    // Filled before the exit code is judged, so callers such as AddPrinter() can show the tool's
    // own error message.
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TestCupsServer::AddPrinter(const QString &name, bool makeDefault, QString *why)
{
    QString out;
    const QString lpadmin = Tool(QStringLiteral("lpadmin"));
    bool ok = Run(lpadmin, {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                            QStringLiteral("file://") + OutputFile(name), QStringLiteral("-m"),
                            QStringLiteral("lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd")},
                  &out);
    if (ok && makeDefault)
        ok = Run(lpadmin, {QStringLiteral("-d"), name}, &out);
    if (!ok && why)
        *why = out;
    return ok;
}

bool TestCupsServer::RemovePrinter(const QString &name)
{
    return Run(Tool(QStringLiteral("lpadmin")), {QStringLiteral("-x"), name});
}

bool TestCupsServer::WaitForJobs(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QString out;
        // An lpstat that fails does not count as an empty queue; the loop simply tries again.
        if (Run(Tool(QStringLiteral("lpstat")), {QStringLiteral("-o")}, &out) && out.trimmed().isEmpty())
            return true;
        QThread::msleep(200);
    }
    return false;
}

QStringList TestCupsServer::CompletedJobs(const QString &name)
{
    QString out;
    // lpstat applies -W only to the -o that follows it, so the order of the arguments must stay.
    Run(Tool(QStringLiteral("lpstat")), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), name},
        &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList PrintedPagesText(const QString &file)
{
    // A PDF wrapped in printer job language is cut out of it; PostScript goes
    // through Ghostscript to PDF first.
    QString pdf = file;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = in.readAll();
    // Three cases follow: a position above 0 means a wrapper precedes the PDF, 0 means the file is
    // used as it is, and -1 means no PDF, so it is treated as PostScript.
    const qsizetype start = data.indexOf("%PDF");
    if (start > 0) {
        pdf = file + QStringLiteral(".pdf");
        const qsizetype end = data.lastIndexOf("%%EOF");
        QFile out(pdf);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // The 5 is the length of "%%EOF". With start 200 and end 9000, 8805 bytes are copied,
        // marker included; without an end marker, -1 copies everything from start on. The file is
        // flushed when out leaves this block, before pdftotext reads it.
        out.write(data.mid(start, end > start ? end + 5 - start : -1));
    } else if (start < 0) {
        pdf = file + QStringLiteral(".pdf");
        QProcess gs;
        gs.start(Tool(QStringLiteral("gs")), {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                              QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                                              QStringLiteral("-o"), pdf, file});
        if (!gs.waitForFinished(60000) || gs.exitCode() != 0)
            return {};
    }
    QProcess text;
    text.start(Tool(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        return {};
    // pdftotext ends each page with a form feed, so two pages split into three pieces, the last
    // one empty and removed below.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString PrintedPaper(const QString &file)
{
    if (PrintedPagesText(file).isEmpty())  // leaves file + ".pdf" when it was wrapped
        return {};
    // Picks the extracted or converted PDF if there is one, since pdfinfo cannot read the wrapped
    // or PostScript original.
    const QString pdf = QFileInfo::exists(file + QStringLiteral(".pdf")) ? file + QStringLiteral(".pdf") : file;
    QProcess info;
    info.start(Tool(QStringLiteral("pdfinfo")), {pdf});
    if (!info.waitForFinished(60000))
        return {};
    // From "Page size: 595 x 842 pts (A4)" this captures "A4". A size that pdfinfo prints without
    // a name in parentheses gives an empty string.
    static const QRegularExpression re(QStringLiteral("Page size:.*\\((\\w+)\\)"));
    return re.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1);
}

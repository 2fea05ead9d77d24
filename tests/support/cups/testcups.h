// A private CUPS scheduler for tests: its own configuration, spool and Unix
// socket in a temporary directory, reached through CUPS_SERVER. Nothing of the
// machine's CUPS is read or changed.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestCupsServer {
public:
    TestCupsServer();
    ~TestCupsServer();

    // The scheduler's program, or empty when CUPS is not installed.
    static QString CupsdPath();

    // Starts the scheduler and points this process's CUPS clients at it
    // (sets CUPS_SERVER; call before the first use of CUPS in the process).
    bool Start(QString *why);
    void Stop();

    QString Socket() const;
    // A printer whose jobs land in OutputFile(name): PDF in a job-language wrapper.
    bool AddPrinter(const QString &name, bool makeDefault, QString *why = nullptr);
    bool RemovePrinter(const QString &name);
    QString OutputFile(const QString &name) const;
    // Waits until no job is pending (bounded); answers whether that happened.
    bool WaitForJobs(int timeoutMs = 60000);
    // Completed jobs of the printer, one "lpstat -W completed" line each.
    QStringList CompletedJobs(const QString &name);

private:
    bool Run(const QString &program, const QStringList &args, QString *output = nullptr);

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> cupsd_;
};

// The PostScript or PDF file's text, page by page (Ghostscript, pdftotext).
QStringList PrintedPagesText(const QString &file);
// The paper of the printed file's first page as pdfinfo names it ("A4", ...).
QString PrintedPaper(const QString &file);

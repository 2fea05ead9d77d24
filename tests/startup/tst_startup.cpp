// The built program's start and end, as processes.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// Relies on the application object that QTEST_GUILESS_MAIN creates; the programs under test are
// expected beside the test binary.
QString buildDir()
{
    return QCoreApplication::applicationDirPath();
}

// True once the process has its SIGTERM handler: the class library is up.
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15 on Linux, so bit
    // 14 is tested: a mask ending in 4000 has it set. The 7 skips the "SigCgt:" label.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}

QByteArray config()
{
    return "[DATABASES\\DBDEMOS\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/demos\n";
}

} // namespace

class tst_Startup : public QObject {
    Q_OBJECT

private slots:
    void sigtermEndsInOrder_data();
    void sigtermEndsInOrder();
    void formCreationFailureEndsStartup();
};

void tst_Startup::sigtermEndsInOrder_data()
{
    // Each row runs sigtermEndsInOrder once, with the flag deciding whether libidapi32.so is
    // copied next to the program.
    QTest::addColumn<bool>("withEngine");
    QTest::newRow("engine beside the program") << true;
    // The engine's error box waits for an answer; the end of the session still ends it.
    QTest::newRow("no engine anywhere") << false;
}

void tst_Startup::sigtermEndsInOrder()
{
    QFETCH(bool, withEngine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The program runs from a copy in an empty directory, so the only engine beside it is the one
    // this test puts there.
    const QString program = dir.filePath("tarnel32");
    QVERIFY(QFile::copy(buildDir() + "/tarnel32", program));
    if (withEngine)
        QVERIFY(QFile::copy(buildDir() + "/libidapi32.so", dir.filePath("libidapi32.so")));
    QFile cfg(dir.filePath("idapi32.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write(config());
    // Closing flushes the text to disk before the program starts and reads it.
    cfg.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("IDAPI32_CFG", cfg.fileName());
    // Otherwise the loader could find an engine through this path, and the "no engine anywhere"
    // row would not test what it says.
    env.remove("LD_LIBRARY_PATH");
    process.setProcessEnvironment(env);
    process.start(program, {});
    QVERIFY(process.waitForStarted());
    // Before the handler is installed, SIGTERM's default action would kill the process, and the
    // exit status below would be CrashExit instead of NormalExit.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(process.processId()), 20000);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void tst_Startup::formCreationFailureEndsStartup()
{
    QTemporaryDir dir;
    QFile cfg(dir.filePath("idapi32.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write(config());
    cfg.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("IDAPI32_CFG", cfg.fileName());
    process.setProcessEnvironment(env);
    process.start(buildDir() + "/startup_fault", {});
    // This also covers the start: a program that cannot be launched makes the wait return false.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    QVERIFY2(lines.size() >= 4, process.readAllStandardError().constData());
    QCOMPARE(lines.at(0), QByteArray("caption=Erreur d'application"));
    // The first five characters are a label. The message itself contains a line break, so it
    // arrives percent-encoded to stay on one output line and is decoded before matching.
    const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(lines.at(1).mid(5)));
    // UTF-16 literals: narrow ones are compiled to Windows-1252.
    const QRegularExpression pattern(QStringLiteral("^Exception EPrinter dans le module startup_fault à [0-9A-F]{16}\\.\n"
                                                    "Aucune imprimante par défaut sélectionnée\\.$"));
    QVERIFY2(pattern.match(text).hasMatch(), qPrintable(text));
    // The main window was never shown; the failed form's variable was emptied.
    QCOMPARE(lines.at(2), QByteArray("windows=0"));
    QCOMPARE(lines.at(3), QByteArray("form2=empty"));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"

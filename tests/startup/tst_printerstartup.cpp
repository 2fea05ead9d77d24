// The built program on a spooler with a printer but no default one: its
// start-up ends in the run-time's "Erreur d'application" box, before the main
// window shows, with exit code 1. Under a real X server, answered as a person would.
#include <QtTest>

#include "testcups.h"

class tst_PrinterStartup : public QObject {
    Q_OBJECT
private slots:
    void noDefaultPrinterEndsStartUp();
};

namespace {

// The title goes into a regular expression anchored at both ends, so a longer title that merely
// contains it does not match. The result holds one window id per line of output, and is empty when
// nothing matches.
QStringList windowsTitled(const QString &title, const QProcessEnvironment &env)
{
    QProcess search;
    // DISPLAY in env steers the search to the test's own X server instead of the desktop the test
    // runs on.
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    search.waitForFinished();
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

void tst_PrinterStartup::noDefaultPrinterEndsStartUp()
{
    if (TestCupsServer::CupsdPath().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs cupsd, Xvfb and xdotool");
    TestCupsServer cups;
    QString why;
    QVERIFY2(cups.Start(&why), qPrintable(why));
    // Passing false leaves out the lpadmin -d step, so the spooler has a printer but no default
    // one.
    QVERIFY2(cups.AddPrinter(QStringLiteral("office"), false, &why), qPrintable(why));

    QTemporaryDir dir;
    QProcess xvfb;
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    // With -displayfd the server picks a free display number and writes it to descriptor 3, which
    // the shell sends to a file. The exec replaces the shell, so terminate() below reaches Xvfb
    // itself.
    xvfb.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                      QStringLiteral("exec Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 "
                                                     "-nolisten tcp 3>'%1/display' 2>/dev/null").arg(dir.path())});
    QFile display(dir.filePath(QStringLiteral("display")));
    // The shell creates the file empty before Xvfb runs; content in it means the display number is
    // known.
    QTRY_VERIFY(display.size() > 0);
    QVERIFY(display.open(QIODevice::ReadOnly));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // File content of "99" and a newline becomes ":99".
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.readAll().trimmed()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("CUPS_SERVER"), cups.Socket());

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARNEL32_PATH), {});
    QVERIFY(program.waitForStarted());
    const QString boxTitle = QStringLiteral(u"Erreur d'application");
    // Each try runs a fresh xdotool search, until the box is visible or 20 seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(!windowsTitled(boxTitle, env).isEmpty(), 20000);
    QVERIFY(windowsTitled(QStringLiteral("Quorvane"), env).isEmpty());
    const QString box = windowsTitled(boxTitle, env).first();
    // The key goes to whichever window has the focus, and no window manager is started here to
    // assign it. The focus is therefore set explicitly, and --sync waits for it before Return is
    // sent.
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"),
                                             QStringLiteral("DISPLAY=%1 xdotool windowfocus --sync %2 key Return")
                                                 .arg(env.value(QStringLiteral("DISPLAY")), box)});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The display is ended only after the program has gone; losing it earlier would end the
    // program in another way than the one under test.
    xvfb.terminate();
    xvfb.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_PrinterStartup)
#include "tst_printerstartup.moc"

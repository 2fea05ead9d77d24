/*
 * Checks the library's small system helpers against fixed tables: the full stop added to messages,
 * the path part of a file name, date and time text by locale, conversion between Windows-1252 and
 * Unicode, and starting a program. Text goes through the tables as QByteArray, so bytes outside
 * ASCII are compared untouched. The date and WinExec cases change environment variables of the
 * test process, and put them back before the checks, because a failing check leaves the function
 * at once.
 */
#include <vcl.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

class tst_SysUtils : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data();
    void fullStopRule();
    void extractFilePath_data();
    void extractFilePath();
    void dateTimeText_data();
    void dateTimeText();
    void ansiToUnicode();
    void winExecPassesRestOfLineAsOneArgument_data();
    void winExecPassesRestOfLineAsOneArgument();
    void winExecWithoutProgramOrOpener();
};

// A full stop is added when the last byte has a higher code than the full stop itself, 0x2E.
// Letters, digits and the slash (0x2F) lie above it; a blank (0x20), an exclamation mark (0x21)
// and a closing parenthesis (0x29) lie below and end the message as they are.
void tst_SysUtils::fullStopRule_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("letter") << QByteArray("abc") << QByteArray("abc.");
    QTest::newRow("digit") << QByteArray("code 7") << QByteArray("code 7.");
    QTest::newRow("full stop") << QByteArray("done.") << QByteArray("done.");
    QTest::newRow("parenthesis") << QByteArray("(erreur $2108)") << QByteArray("(erreur $2108)");
    QTest::newRow("exclamation") << QByteArray("no!") << QByteArray("no!");
    QTest::newRow("blank") << QByteArray("x ") << QByteArray("x ");
    QTest::newRow("several lines judged by last") << QByteArray("a.\r\nb") << QByteArray("a.\r\nb.");
    // 0xE9 must be compared as an unsigned byte; as a signed char it would be negative and get no
    // full stop.
    QTest::newRow("ansi letter") << QByteArray("cr\xE9\xE9") << QByteArray("cr\xE9\xE9.");
    QTest::newRow("slash is above full stop") << QByteArray("a/") << QByteArray("a/.");
}

void tst_SysUtils::fullStopRule()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(MessageWithFullStop(message.toStdString())), shown);
}

// The path keeps its last delimiter, so a file name can be appended directly. Without a delimiter
// it is empty.
void tst_SysUtils::extractFilePath_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("absolute") << QByteArray("/opt/q/tarnel32") << QByteArray("/opt/q/");
    QTest::newRow("with spaces") << QByteArray("/a b/c d/x") << QByteArray("/a b/c d/");
    QTest::newRow("root") << QByteArray("/x") << QByteArray("/");
    QTest::newRow("no delimiter") << QByteArray("x") << QByteArray("");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void tst_SysUtils::extractFilePath()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, path);
    QCOMPARE(QByteArray::fromStdString(ExtractFilePath(name.toStdString())), path);
}

void tst_SysUtils::dateTimeText_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("msec");
    QTest::addColumn<QByteArray>("text");
    // 2026-03-04, a day and month that show leading zeros.
    QTest::newRow("C afternoon") << QByteArray("C") << 14 << 5 << 9 << 0 << QByteArray("03/04/26 14:05:09");
    // At midnight the time is left out altogether. Milliseconds don't count towards that:
    // 00:00:00.999 still shows the date alone, while one full second brings the time back.
    QTest::newRow("C midnight with msec") << QByteArray("C") << 0 << 0 << 0 << 999 << QByteArray("03/04/26");
    QTest::newRow("C one second past midnight") << QByteArray("C") << 0 << 0 << 1 << 0 << QByteArray("03/04/26 00:00:01");
    QTest::newRow("en_US morning 12-hour") << QByteArray("en_US.UTF-8") << 9 << 7 << 3 << 0 << QByteArray("03/04/2026 09:07:03 AM");
    QTest::newRow("en_US afternoon") << QByteArray("en_US.UTF-8") << 14 << 5 << 9 << 0 << QByteArray("03/04/2026 02:05:09 PM");
    QTest::newRow("en_US noon") << QByteArray("en_US.UTF-8") << 12 << 0 << 0 << 0 << QByteArray("03/04/2026 12:00:00 PM");
    // On the 12-hour clock hour 0 is written as 12 AM and hour 12 as 12 PM; 14 becomes 02 PM.
    QTest::newRow("en_US 00:30 is 12 AM") << QByteArray("en_US.UTF-8") << 0 << 30 << 0 << 0 << QByteArray("03/04/2026 12:30:00 AM");
    QTest::newRow("en_US midnight") << QByteArray("en_US.UTF-8") << 0 << 0 << 0 << 500 << QByteArray("03/04/2026");
    QTest::newRow("fr_FR") << QByteArray("fr_FR.UTF-8") << 14 << 5 << 9 << 0 << QByteArray("04/03/2026 14:05:09");
    QTest::newRow("fr_FR midnight") << QByteArray("fr_FR.UTF-8") << 0 << 0 << 0 << 1 << QByteArray("04/03/2026");
    QTest::newRow("de_DE dot separator") << QByteArray("de_DE.UTF-8") << 8 << 0 << 0 << 0 << QByteArray("04.03.2026 08:00:00");
}

void tst_SysUtils::dateTimeText()
{
    QFETCH(QByteArray, locale);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(int, msec);
    QFETCH(QByteArray, text);
    // Tries the locale merely to learn whether it is installed; if not, this row is skipped and
    // the others still run.
    if (locale != "C" && !setlocale(LC_TIME, locale.constData()))
        QSKIP("locale not installed");
    // Back to the C locale, so that the locale under test reaches DateTimeToStr through LC_ALL
    // alone.
    setlocale(LC_TIME, "C");
    qputenv("LC_ALL", locale);
    TDateTime dt;
    dt.Year = 2026;
    dt.Month = 3;
    dt.Day = 4;
    dt.Hour = hour;
    dt.Minute = minute;
    dt.Second = second;
    dt.MSec = msec;
    const AnsiString got = DateTimeToStr(dt);
    qputenv("LC_ALL", "C");
    QCOMPARE(QByteArray::fromStdString(got), text);
}

void tst_SysUtils::ansiToUnicode()
{
    // In Windows-1252 0xA0 is the no-break space and 0x80 the euro sign. 0x81 has no character
    // there and becomes U+FFFD; the other way, a character the code page lacks becomes a question
    // mark.
    QCOMPARE(AnsiToQString("caf\xE9\xA0\x80"), QStringLiteral(u"café\u00A0€"));
    QCOMPARE(AnsiToQString("\x81"), QString(QChar(0xFFFD)));
    QCOMPARE(QByteArray::fromStdString(QStringToAnsi(QStringLiteral(u"é€\u4E00"))), QByteArray("\xE9\x80?"));
}

void tst_SysUtils::winExecPassesRestOfLineAsOneArgument_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("blanks") << QByteArray("/a dir/with  two spaces/TARNEL32.Txt");
    // File names are bytes: none may be decoded on the way.
    QTest::newRow("byte that is not UTF-8") << QByteArray("/r\xE9pertoire/TARNEL32.Txt");
    QTest::newRow("UTF-8") << QByteArray("/r\xC3\xA9/TARNEL32.Txt");
}

void tst_SysUtils::winExecPassesRestOfLineAsOneArgument()
{
    QFETCH(QByteArray, argument);
    QTemporaryDir dir;
    const QString record = dir.filePath("args");
    QFile fake(dir.filePath("NOTEPAD.EXE"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n").arg(record).toUtf8());
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);
    const unsigned result = WinExec("NOTEPAD.EXE " + argument.toStdString(), SW_SHOWNORMAL);
    qputenv("PATH", oldPath);
    // WinExec reports a started program by a value above 31; smaller values are errors.
    QVERIFY(result > 31);
    // The program runs on its own after WinExec returns, so its record is waited for.
    QTRY_VERIFY(QFile::exists(record));
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The leading 1 is the argument count. Split at blanks, the first row's path would arrive as 4
    // arguments.
    QCOMPARE(f.readAll(), "1\n" + argument + '\n');
}

void tst_SysUtils::winExecWithoutProgramOrOpener()
{
    QTemporaryDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    // The empty directory is the whole search path here, so neither NOTEPAD.EXE nor a substitute
    // for it can be found through PATH.
    qputenv("PATH", dir.path().toUtf8());
    const unsigned result = WinExec("NOTEPAD.EXE /tmp/x", SW_SHOWNORMAL);
    qputenv("PATH", oldPath);
    QVERIFY(result <= 31);
}

QTEST_GUILESS_MAIN(tst_SysUtils)
#include "tst_sysutils.moc"

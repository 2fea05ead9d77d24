// The engine's start on the session's first use: where the library is looked
// for, and every way the start can fail. Each case runs the probe program in a
// directory of its own, with or without a library beside it.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Probe = QStringLiteral(DB_PROBE);
const QString FixtureDir = QStringLiteral(FIXTURE_DIR);
const QString RealEngine = QStringLiteral(REAL_ENGINE);

QString Init(const char *code)
{
    return QStringLiteral("Une erreur est survenue lors de l'initialisation de Borland Database Engine (erreur $")
           + QLatin1String(code) + u')';
}

// Runs the probe from dir; answers its "key=value" lines.
QMap<QByteArray, QByteArray> RunProbe(const QString &dir, const QString &systemPath, bool gui = false)
{
    const QString probe = dir + QStringLiteral("/db_probe");
    QFile::remove(probe);
    if (!QFile::copy(Probe, probe))
        qFatal("cannot copy the probe");
    QFile::setPermissions(probe, QFile::permissions(Probe));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    if (!systemPath.isEmpty())
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), systemPath);
    p.setProcessEnvironment(env);
    p.start(probe, gui ? QStringList{QStringLiteral("gui")} : QStringList{});
    QMap<QByteArray, QByteArray> out;
    const bool finished = p.waitForFinished(60000);
    // A crash or a sanitizer's report fails the case through "exit".
    out.insert("exit", finished && p.exitStatus() == QProcess::NormalExit ? QByteArray::number(p.exitCode()) : "crashed");
    if (out.value("exit") != "0")
        qWarning() << "probe failed:" << p.readAllStandardError();
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// Puts the given file beside the probe as its engine library; empty: none.
void PlaceEngine(const QString &dir, const QString &library)
{
    if (!library.isEmpty())
        QVERIFY(QFile::copy(library, dir + QStringLiteral("/libidapi32.so")));
}

QString Fixture(const char *name)
{
    return FixtureDir + u'/' + QLatin1String("lib") + QLatin1String(name) + QLatin1String(".so");
}

} // namespace

class tst_EngineStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void failures_data();
    void failures();
    void starts_data();
    void starts();
    void engineTextsForConfigFailure();
    void hourglassDuringStart();

private:
    QTemporaryDir work;
    QString notALibrary;
};

void tst_EngineStart::initTestCase()
{
    QVERIFY(work.isValid());
    notALibrary = work.filePath(QStringLiteral("text.so"));
    QFile f(notALibrary);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a library\n");
}

void tst_EngineStart::failures_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("no library anywhere") << QString() << "2108" << Init("2108");
    QTest::newRow("beside: not a library") << QStringLiteral("@text") << "2109" << Init("2109");
    // The loader would map pages past the end of a library cut short.
    QTest::newRow("beside: cut within the program headers") << QStringLiteral("@cut:100") << "2109" << Init("2109");
    QTest::newRow("beside: cut at 5000 bytes") << QStringLiteral("@cut:5000") << "2109" << Init("2109");
    QTest::newRow("beside: cut at 50000 bytes") << QStringLiteral("@cut:50000") << "2109" << Init("2109");
    QTest::newRow("beside: a directory") << QStringLiteral("@dir") << "2109" << Init("2109");
    QTest::newRow("no DbiInitFn") << Fixture("fx_noinit") << "2A06" << Init("2A06");
    QTest::newRow("init answers its own code") << Fixture("fx_fails") << "3C05" << Init("3C05");
}

void tst_EngineStart::failures()
{
    QFETCH(QString, library);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString beside = dir.filePath(QStringLiteral("libidapi32.so"));
    if (library.startsWith(QLatin1String("@cut:"))) {
        QFile real(RealEngine);
        QVERIFY(real.open(QIODevice::ReadOnly));
        const QByteArray head = real.read(library.mid(5).toInt());
        QVERIFY(head.size() < real.size());
        QFile cut(beside);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(head);
    } else if (library == QLatin1String("@dir")) {
        QVERIFY(QDir().mkdir(beside));
    } else {
        PlaceEngine(dir.path(), library == QStringLiteral("@text") ? notALibrary : library);
    }
    const auto out = RunProbe(dir.path(), QString());
    QCOMPARE(out.value("exit"), QByteArray("0"));
    QCOMPARE(out.value("code"), code.toLatin1());
    QCOMPARE(QString::fromLatin1(out.value("message")), message);
    QCOMPARE(out.value("names"), QByteArray());
    QCOMPARE(out.value("active"), QByteArray("0"));
    // A library loaded for a failed start is unloaded again.
    QCOMPARE(out.value("loaded"), QByteArray("0"));
}

void tst_EngineStart::starts_data()
{
    QTest::addColumn<QString>("beside");
    QTest::addColumn<QString>("systemDir");  // library placed on LD_LIBRARY_PATH
    QTest::addColumn<QByteArray>("names");

    // 0x82 is e acute in CP 850 and arrives as 0xE9, e acute in Windows-1252.
    QTest::newRow("init answers already started") << Fixture("fx_started") << QString() << QByteArray("FIXTURE,Caf\xE9");
    QTest::newRow("init answers success") << Fixture("fx_ok") << QString() << QByteArray("FIXTURE,Caf\xE9");
    QTest::newRow("only on the system path") << QString() << Fixture("fx_ok") << QByteArray("FIXTURE,Caf\xE9");
    QTest::newRow("beside wins over the system path") << Fixture("fx_ok") << RealEngine << QByteArray("FIXTURE,Caf\xE9");
    QTest::newRow("not a library on the system path") << QString() << QStringLiteral("@text") << QByteArray();
}

void tst_EngineStart::starts()
{
    QFETCH(QString, beside);
    QFETCH(QString, systemDir);
    QFETCH(QByteArray, names);
    QTemporaryDir dir, system;
    PlaceEngine(dir.path(), beside);
    QString path;
    if (!systemDir.isEmpty()) {
        PlaceEngine(system.path(), systemDir == QStringLiteral("@text") ? notALibrary : systemDir);
        path = system.path();
    }
    const auto out = RunProbe(dir.path(), path);
    QCOMPARE(out.value("exit"), QByteArray("0"));
    if (names.isEmpty()) {
        QCOMPARE(out.value("code"), QByteArray("2109"));
        QCOMPARE(out.value("loaded"), QByteArray("0"));
        return;
    }
    QCOMPARE(out.value("code"), QByteArray("0"));
    QCOMPARE(out.value("names"), names);
    QCOMPARE(out.value("active"), QByteArray("1"));
    QCOMPARE(out.value("loaded"), QByteArray("1"));
}

void tst_EngineStart::engineTextsForConfigFailure()
{
    // The configuration's code shows the engine's texts even though the start
    // failed: trimmed, the repeat in another case and the empty one left out,
    // the long one cut to 128 characters, joined by CR LF ("|" here).
    QTemporaryDir dir;
    PlaceEngine(dir.path(), Fixture("fx_config"));
    const auto out = RunProbe(dir.path(), QString());
    QCOMPARE(out.value("exit"), QByteArray("0"));
    QCOMPARE(out.value("code"), QByteArray("2F01"));
    QCOMPARE(out.value("message"), "Fixture failure 2F01|" + QByteArray(128, 'x') + "|Last entry");
    QCOMPARE(out.value("loaded"), QByteArray("0"));
}

void tst_EngineStart::hourglassDuringStart()
{
    QTemporaryDir dir;
    PlaceEngine(dir.path(), Fixture("fx_ok"));
    const auto out = RunProbe(dir.path(), QString(), true);
    QCOMPARE(out.value("exit"), QByteArray("0"));
    QCOMPARE(out.value("code"), QByteArray("0"));
    QCOMPARE(out.value("cursor during start"), QByteArray::number(-11));  // crHourGlass
    QCOMPARE(out.value("cursor after start"), QByteArray("0"));
}

QTEST_GUILESS_MAIN(tst_EngineStart)
#include "tst_engine_start.moc"

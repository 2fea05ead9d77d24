// The default session over the engine library beside the test: alias names,
// alias parameters, the start's failure on a bad configuration, and the
// message rules of its exceptions.
#include <DBTables.h>

#include "db_private.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace {

// Exactly 31 characters, 26 letters and 5 digits. The last alias of the fixture bears this name,
// so the rows that use it sit right on the length limit.
const AnsiString Name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";

// Two STANDARD aliases, one of them named outside ASCII, and server aliases
// with and without their DB OPEN branch.
const QByteArray Aliases =
    "; fixture\n"
    "[DATABASES\\DEMO\\DB INFO]\n"
    "PATH=/srv/demo\n"
    "Type=StAnDaRd\n"
    "DEFAULT DRIVER=PARADOX\n"
    "TYPE=second\n"
    "[DATABASES\\Comptabilit\xC3\xA9\\DB INFO]\n"
    "TYPE=STANDARD\n"
    "PATH=/srv/compta \xC3\xA9t\xC3\xA9\n"
    "[DATABASES\\SALES\\DB INFO]\n"
    "TYPE=INTRBASE\n"
    "[DATABASES\\SALES\\DB OPEN]\n"
    "SERVER NAME=db:/var/sales.gdb\n"
    "USER NAME= clerk \n"
    "TYPE=kept\n"
    "EMPTY=\n"
    "Cl\xC3\xA9=x\n"
    "[DATABASES\\NOOPEN\\DB INFO]\n"
    "TYPE=ORACLE\n"
    "[DATABASES\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\\DB INFO]\n"
    "TYPE=STANDARD\n"
    "PATH=/srv/long\n";

// Scans the process's memory map for the engine library's file name, so the tests can tell a
// library that is really loaded from a session that merely reports itself active. It relies on
// Linux's /proc.
bool EngineMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libidapi32.so") != std::string::npos)
            return true;
    return false;
}

// Copies the list into byte arrays so that comparisons are made byte by byte: 0x82 and 0xE9 stay
// distinct and no text decoding comes between.
QByteArrayList Lines(const TStrings &list)
{
    QByteArrayList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines << QByteArray::fromStdString(list[i]);
    return lines;
}

// Records whether every line came inside the update bracket.
class BracketedList : public TStringList {
public:
    // An update count of zero means that the caller has not opened an update bracket. The flag is
    // sticky: one line added outside keeps it set until a test resets it.
    int Add(const AnsiString &s) override
    {
        outside = outside || UpdateCount() == 0;
        return TStringList::Add(s);
    }
    bool outside = false;
};

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first and
// cleanupTestCase last, and calls a test once per row of its _data slot. The tests that need the
// engine share the global Session and one configuration file, so each calls Configure first and
// does not depend on what the previous one left running.
class tst_Session : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aliasNames();
    void noAliases();
    void params_data();
    void params();
    void paramFailures_data();
    void paramFailures();
    void badConfigurationFailsTheStart();
    void closeAndStartAgain();
    void messageRules_data();
    void messageRules();
    void codePages_data();
    void codePages();

private:
    // Kept out of the private slots, because Qt Test would otherwise try to treat it as a test.
    void Configure(const QByteArray &cfg);
    // Holds the configuration file and is removed with its contents when the test object is
    // destroyed.
    QTemporaryDir dir;
};

// Creating the default session must not start the engine: the session exists but is inactive, and
// the library is not yet mapped.
void tst_Session::initTestCase()
{
    QVERIFY(dir.isValid());
    InitDBTables();
    QVERIFY(Session);
    QCOMPARE(Session->SessionName(), AnsiString("Default"));
    QVERIFY(!Session->Active());
    QVERIFY(!EngineMapped());
}

// In a full run closeAndStartAgain leaves the session active and the later tests do not close it,
// so this also checks that DoneDBTables stops a running engine and unloads it.
void tst_Session::cleanupTestCase()
{
    DoneDBTables();
    QVERIFY(!Session);
    QVERIFY(!EngineMapped());
}

// The engine reads its configuration when it starts: restart it on cfg.
void tst_Session::Configure(const QByteArray &cfg)
{
    const QString path = dir.filePath(QStringLiteral("idapi32.cfg"));
    QFile f(path);
    // Truncation matters because the same file is rewritten for every test and row; the tail of a
    // longer configuration would otherwise survive.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(cfg);
    f.close();
    qputenv("IDAPI32_CFG", QFile::encodeName(path));
    // Only stops the engine. The next call that needs it, such as GetAliasNames, starts it and
    // reads the new file.
    Session->Close();
}

void tst_Session::aliasNames()
{
    Configure(Aliases);
    BracketedList names;
    names.Add("left over");
    // The line added just above came outside a bracket and set the flag, so it is cleared before
    // the call under test.
    names.outside = false;
    Session->GetAliasNames(&names);
    QVERIFY(Session->Active());
    // In the engine's order; CP 850's 0x82 arrives as 0xE9; 31 characters whole.
    QCOMPARE(Lines(names), (QByteArrayList{"DEMO", "Comptabilit\xE9", "SALES", "NOOPEN", Name31.c_str()}));
    QVERIFY(!names.outside);
    // Back at zero, so each BeginUpdate was matched by an EndUpdate.
    QCOMPARE(names.UpdateCount(), 0);
}

void tst_Session::noAliases()
{
    // A valid configuration without aliases is no error: the list is emptied, nothing is thrown
    // and the session stays active.
    Configure("; no alias at all\n[DRIVERS\\PARADOX\\INIT]\nTYPE=FILE\n");
    TStringList names;
    names.Add("left over");
    Session->GetAliasNames(&names);
    QCOMPARE(names.Count(), 0);
    QVERIFY(Session->Active());
}

void tst_Session::params_data()
{
    QTest::addColumn<AnsiString>("alias");
    QTest::addColumn<QByteArrayList>("lines");

    // The fixture's first type line is "Type=StAnDaRd", matched without regard to case. The later
    // "TYPE=second" stays, and the remaining lines keep their order.
    QTest::newRow("STANDARD in mixed case drops only the first TYPE line")
        << AnsiString("DEMO") << QByteArrayList{"PATH=/srv/demo", "DEFAULT DRIVER=PARADOX", "TYPE=second"};
    QTest::newRow("alias name in another case") << AnsiString("demo")
                                                << QByteArrayList{"PATH=/srv/demo", "DEFAULT DRIVER=PARADOX", "TYPE=second"};
    // The value is converted to ANSI; the name is handed on as the engine gives it.
    QTest::newRow("server alias keeps every DB OPEN line")
        << AnsiString("SALES")
        << QByteArrayList{"SERVER NAME=db:/var/sales.gdb", "USER NAME= clerk ", "TYPE=kept", "EMPTY=", "Cl\x82=x"};
    QTest::newRow("name outside ASCII looked up in CP 850")
        << AnsiString("Comptabilit\xE9") << QByteArrayList{"PATH=/srv/compta \xE9t\xE9"};
    QTest::newRow("31 characters") << Name31 << QByteArrayList{"PATH=/srv/long"};
    // 31 + 3 = 34 characters; cut to 31 they equal Name31, so the lookup finds that alias.
    QTest::newRow("longer name cut to 31 characters") << AnsiString(Name31 + "XYZ") << QByteArrayList{"PATH=/srv/long"};
}

void tst_Session::params()
{
    QFETCH(AnsiString, alias);
    QFETCH(QByteArrayList, lines);
    Configure(Aliases);
    TStringList list;
    // No expected row contains this line, so a list that was appended to instead of replaced fails
    // the comparison.
    list.Add("left over");
    Session->GetAliasParams(alias, &list);
    QCOMPARE(Lines(list), lines);
}

void tst_Session::paramFailures_data()
{
    QTest::addColumn<AnsiString>("alias");
    QTest::addColumn<int>("code");
    QTest::addColumn<AnsiString>("message");

    QTest::newRow("unknown alias") << AnsiString("NOPE") << 0x3201 << AnsiString("Unknown alias\r\nAlias: NOPE");
    // The fixture gives NOOPEN a type other than STANDARD, so its parameters are sought in DB
    // OPEN, a branch it lacks.
    QTest::newRow("server alias without DB OPEN")
        << AnsiString("NOOPEN") << 0x3202
        << AnsiString("The configuration has no such branch\r\nBranch: \\DATABASES\\NOOPEN\\DB OPEN");
}

void tst_Session::paramFailures()
{
    QFETCH(AnsiString, alias);
    QFETCH(int, code);
    QFETCH(AnsiString, message);
    Configure(Aliases);
    TStringList list;
    list.Add("left over");
    try {
        Session->GetAliasParams(alias, &list);
        // QFAIL records the failure and returns, so the checks below the handler are reached only
        // after the expected exception.
        QFAIL("no exception");
    } catch (const EDBEngineError &e) {
        QCOMPARE(int(e.ErrorCode()), code);
        QCOMPARE(e.Message, message);
        QCOMPARE(AnsiString(e.ClassName()), AnsiString("EDBEngineError"));
        // Handlers written for the base class EDatabaseError must catch engine errors too.
        QVERIFY(dynamic_cast<const EDatabaseError *>(&e));
    }
    // The old content is gone even though the call failed, and a failed lookup leaves the engine
    // running, unlike a failed start.
    QCOMPARE(list.Count(), 0);
    QVERIFY(Session->Active());
}

void tst_Session::badConfigurationFailsTheStart()
{
    Configure("[A]\nK=v\nthis line has no form\n");
    // Encoded the same way as in Configure, since the path is compared byte for byte inside the
    // message.
    const AnsiString path = QFile::encodeName(dir.filePath(QStringLiteral("idapi32.cfg"))).toStdString();
    TStringList names;
    names.Add("left over");
    try {
        Session->GetAliasNames(&names);
        QFAIL("no exception");
    } catch (const EDBEngineError &e) {
        QCOMPARE(int(e.ErrorCode()), 0x2F01);
        QCOMPARE(e.Message, "The engine's configuration file cannot be used\r\nConfiguration file: " + path
                                + "\r\nLine 3: the line is neither a branch, an entry nor a comment");
    }
    QCOMPARE(names.Count(), 0);
    QCOMPARE(names.UpdateCount(), 0);
    // A failed start is undone completely: the session is inactive and the library unloaded again.
    QVERIFY(!Session->Active());
    QVERIFY(!EngineMapped());

    // The next use tries again.
    Configure(Aliases);
    Session->GetAliasNames(&names);
    QCOMPARE(names.Count(), 5);
}

void tst_Session::closeAndStartAgain()
{
    Configure("[DATABASES\\ONE\\DB INFO]\nTYPE=STANDARD\n");
    TStringList names;
    Session->GetAliasNames(&names);
    QVERIFY(Session->Active());
    QVERIFY(EngineMapped());
    Session->Close();
    QVERIFY(!Session->Active());
    QVERIFY(!EngineMapped());
    Session->Close();  // nothing to stop
    QVERIFY(!Session->Active());
    Session->GetAliasParams("ONE", &names);  // starts it again
    QVERIFY(Session->Active());
    // The only line of ONE is TYPE=STANDARD, which is dropped for such an alias. The count of zero
    // also shows that the name left by GetAliasNames was cleared.
    QCOMPARE(names.Count(), 0);
}

// These rows call the message function directly with an explicit active flag, so they need neither
// a running engine nor a configuration.
void tst_Session::messageRules_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("active");
    QTest::addColumn<std::vector<AnsiString>>("texts");
    QTest::addColumn<AnsiString>("message");

    const AnsiString init = "Une erreur est survenue lors de l'initialisation de Borland Database Engine (erreur $";
    QTest::newRow("inactive: the initialisation message")
        << 0x2108 << false << std::vector<AnsiString>{"ignored"} << AnsiString(init + "2108)");
    QTest::newRow("inactive: hex digits in upper case") << 0x2A06 << false << std::vector<AnsiString>{}
                                                        << AnsiString(init + "2A06)");
    // The code is padded with zeros to four digits: 0x00AB becomes 00AB.
    QTest::newRow("inactive: four digits") << 0x00AB << false << std::vector<AnsiString>{} << AnsiString(init + "00AB)");
    QTest::newRow("inactive with the configuration's code: the texts")
        << 0x2F01 << false << std::vector<AnsiString>{"Bad file", "Line 2"} << AnsiString("Bad file\r\nLine 2");
    QTest::newRow("inactive with the configuration's code, no texts")
        << 0x2F01 << false << std::vector<AnsiString>{} << AnsiString("Erreur BDE $2F01");
    QTest::newRow("texts trimmed") << 0x3201 << true << std::vector<AnsiString>{"  \tUnknown alias \r\n", " Alias: X "}
                                   << AnsiString("Unknown alias\r\nAlias: X");
    // 127 letters and "  tail" make 133 characters. The cut at 128 leaves one trailing blank,
    // which the trim after it removes, giving 127.
    QTest::newRow("text cut to 128 characters, then trimmed")
        << 0x3201 << true << std::vector<AnsiString>{AnsiString(127, 'a') + "  tail"} << AnsiString(127, 'a');
    QTest::newRow("text of 128 characters whole") << 0x3201 << true << std::vector<AnsiString>{AnsiString(128, 'b')}
                                                  << AnsiString(128, 'b');
    // The first spelling is the one kept, and a repeat need not be adjacent: the fourth text is
    // dropped because of the first.
    QTest::newRow("repeats skipped without regard to case")
        << 0x3201 << true << std::vector<AnsiString>{"Unknown alias", "UNKNOWN ALIAS", "Alias: X", "unknown Alias"}
        << AnsiString("Unknown alias\r\nAlias: X");
    // 0xE9 and 0xC9 are the small and capital e acute in the ANSI code page, so ignoring case has
    // to reach beyond ASCII.
    QTest::newRow("repeat with accented letters in another case")
        << 0x3201 << true << std::vector<AnsiString>{"Caf\xE9", "CAF\xC9"} << AnsiString("Caf\xE9");
    QTest::newRow("repeat after trimming") << 0x3201 << true << std::vector<AnsiString>{"X", " x "} << AnsiString("X");
    QTest::newRow("empty texts skipped") << 0x3201 << true << std::vector<AnsiString>{"", "A", "   ", "B"}
                                         << AnsiString("A\r\nB");
    QTest::newRow("no text at all") << 0xABCD << true << std::vector<AnsiString>{} << AnsiString("Erreur BDE $ABCD");
    // Texts that are blank after trimming count as none, so the message falls back to the bare
    // code.
    QTest::newRow("only blank texts") << 0x3202 << true << std::vector<AnsiString>{" ", "\t"}
                                      << AnsiString("Erreur BDE $3202");
}

void tst_Session::messageRules()
{
    QFETCH(int, code);
    QFETCH(bool, active);
    QFETCH(std::vector<AnsiString>, texts);
    QFETCH(AnsiString, message);
    // The column is an int; the cast keeps codes above 0x7FFF, such as 0xABCD, intact as unsigned
    // 16-bit values.
    QCOMPARE(dbtables::EngineMessage(static_cast<std::uint16_t>(code), active, texts), message);
}

// The flag picks the direction, OEM to ANSI or back. A character without a counterpart becomes a
// question mark, so the length stays the same in these rows.
void tst_Session::codePages_data()
{
    QTest::addColumn<bool>("toAnsi");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");

    QTest::newRow("OEM e acute") << true << QByteArray("Caf\x82") << QByteArray("Caf\xE9");
    QTest::newRow("OEM box drawing has no ANSI counterpart") << true << QByteArray("a\xB3z") << QByteArray("a?z");
    QTest::newRow("ANSI e acute") << false << QByteArray("Caf\xE9") << QByteArray("Caf\x82");
    QTest::newRow("ANSI euro sign has no OEM counterpart") << false << QByteArray("5\x80") << QByteArray("5?");
    QTest::newRow("ANSI byte the code page leaves undefined") << false << QByteArray("\x81") << QByteArray("?");
    QTest::newRow("ASCII unchanged") << true << QByteArray("PATH=/x y") << QByteArray("PATH=/x y");
}

void tst_Session::codePages()
{
    QFETCH(bool, toAnsi);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    const std::string in = from.toStdString();
    QCOMPARE(QByteArray::fromStdString(toAnsi ? dbtables::OemToAnsi(in) : dbtables::AnsiToOem(in)), to);
}

// The tests need no display, so no GUI application is created. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"

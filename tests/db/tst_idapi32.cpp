// The engine library through its C entries, over small fixture configurations.
#include "idapi.h"
#include "special_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <type_traits>

namespace {

// The engine's entries, looked up in a loaded copy of the library.
struct Api {
    // Null until Load has opened the file. The entry pointers below lead into this library and are
    // good only as long as it stays open.
    void *library = nullptr;
    DbiInitFnProc init = nullptr;
    DbiShutdownProc shutdown = nullptr;
    DbiCurrentSessionProc currentSession = nullptr;
    DbiAliasListOpenProc listOpen = nullptr;
    DbiAliasListNextProc listNext = nullptr;
    DbiAliasListCloseProc listClose = nullptr;
    DbiAliasDescribeProc describe = nullptr;
    DbiBranchOpenProc branchOpen = nullptr;
    DbiBranchNextProc branchNext = nullptr;
    DbiBranchCloseProc branchClose = nullptr;
    DbiErrorTextProc errorText = nullptr;
    DbiErrorEntryProc errorEntry = nullptr;

    Api() = default;
    // Not copyable: two objects with the same handle would each close it.
    Api(const Api &) = delete;
    Api &operator=(const Api &) = delete;
    // Closes the library without stopping the engine first; the tests call shutdown themselves, in
    // cleanup or in the case.
    ~Api()
    {
        if (library)
            dlclose(library);
    }

    // Opens the library and looks up its entries, stopping at the first one missing. After a false
    // result some pointers may still be null, so none may be called; the library itself, if
    // opened, is closed by the destructor. Load an object once, as a second call would overwrite
    // the handle.
    bool Load(const QString &path)
    {
        // RTLD_NOW makes an unresolved function fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the entries out of the global scope, so that a second copy of the
        // engine with the same names can be loaded beside the first.
        library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        // Takes the pointer by reference, so its own declared type decides the cast of dlsym's
        // untyped result.
        const auto get = [this](auto &proc, const char *name) {
            proc = reinterpret_cast<std::remove_reference_t<decltype(proc)>>(dlsym(library, name));
            return proc != nullptr;
        };
        return get(init, "DbiInitFn") && get(shutdown, "DbiShutdown") && get(currentSession, "DbiCurrentSession")
               && get(listOpen, "DbiAliasListOpen") && get(listNext, "DbiAliasListNext")
               && get(listClose, "DbiAliasListClose") && get(describe, "DbiAliasDescribe")
               && get(branchOpen, "DbiBranchOpen") && get(branchNext, "DbiBranchNext")
               && get(branchClose, "DbiBranchClose") && get(errorText, "DbiErrorText")
               && get(errorEntry, "DbiErrorEntry");
    }

    // A branch's entries as "name=value" lines; code gets the open's result.
    QByteArrayList Branch(const QByteArray &path, DbiResult *code = nullptr)
    {
        QByteArrayList lines;
        DbiBranch b = nullptr;
        const DbiResult r = branchOpen(path.constData(), DBI_OPEN_READ_ONLY, &b);
        // An empty list can mean a failed open or a branch without entries; the code tells the two
        // apart.
        if (code)
            *code = r;
        if (r != DBI_OK)
            return lines;
        DbiBranchEntry e;
        // Ends at any result other than DBI_OK, so an error during the walk looks like the end of
        // the branch.
        while (branchNext(b, &e) == DBI_OK)
            lines << QByteArray(e.name) + '=' + QByteArray(e.value);
        branchClose(b);
        return lines;
    }

    // Collects the alias names in the order the engine hands them out. A list that cannot be
    // opened gives the same empty result as a configuration without aliases, so callers first
    // check that the start succeeded.
    QByteArrayList Names()
    {
        QByteArrayList names;
        DbiAliasList list = nullptr;
        if (listOpen(&list) != DBI_OK)
            return names;
        DbiAliasRecord r;
        while (listNext(list, &r) == DBI_OK)
            names << QByteArray(r.name);
        listClose(list);
        return names;
    }

    // Gives an empty array when the engine has no text for the code, which the failure tests count
    // as an error.
    QByteArray Text(DbiResult code)
    {
        char buffer[512];
        return errorText(code, buffer, sizeof buffer) == DBI_OK ? QByteArray(buffer) : QByteArray();
    }

    QByteArrayList ErrorEntries()
    {
        QByteArrayList entries;
        char buffer[512];
        // The engine ends the list by refusing an index. The limit of 100 keeps a faulty engine
        // that never refuses from looping for ever.
        for (std::uint32_t i = 0; i < 100 && errorEntry(i, buffer, sizeof buffer) == DBI_OK; ++i)
            entries << QByteArray(buffer);
        return entries;
    }
};

// 26 letters and 5 digits make 31 characters, the longest alias name accepted: with its closing
// NUL it fills a 32-byte field. Tests append an X to get the first length that is too long.
const QByteArray Name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";

} // namespace

// Runs the engine in process. One loaded copy serves the whole class; a test usually hands Start a
// configuration text, calls the entries through api, and cleanup stops the engine again so that
// the next row can start it with another text.
class tst_Idapi32 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void entries_data();
    void entries();
    void aliases_data();
    void aliases();
    void describe_data();
    void describe();
    void lookupFailures_data();
    void lookupFailures();
    void configFailures_data();
    void configFailures();
    void missingFile();
    void notARegularFile_data();
    void notARegularFile();
    void fileTooLarge();
    void configBesideTheLibrary();
    void startAndShutdown();
    void cursorOutlivesShutdown();
    void fetchPastTheEnd();
    void lookupsInAnyOrder();

private:
    DbiResult Start(const QByteArray &cfg);
    QTemporaryDir dir;
    QByteArray cfgPath;
    // Declared last and so destroyed first: the library is unloaded before the directory is
    // removed.
    Api api;
};

void tst_Idapi32::initTestCase()
{
    QVERIFY(api.Load(QStringLiteral(REAL_ENGINE)));
    cfgPath = QFile::encodeName(dir.filePath(QStringLiteral("idapi32.cfg")));
    // The engine takes its configuration from the file this variable names. It is set once here;
    // tests that point it elsewhere put cfgPath back before their checks.
    qputenv("IDAPI32_CFG", cfgPath);
}

// Runs after every row, failed ones included, because an engine left running would answer the next
// start with DBIERR_ALREADY_STARTED. The result is ignored: after a refused start there is nothing
// to stop.
void tst_Idapi32::cleanup()
{
    api.shutdown();
}

// Replaces the configuration file and starts the engine on it, returning the engine's answer. The
// file is rewritten even if the engine is already running and refuses the start, which
// startAndShutdown relies on. 0xFFFF reports that the file could not be written and does not come
// from the engine.
DbiResult tst_Idapi32::Start(const QByteArray &cfg)
{
    QFile f(QFile::decodeName(cfgPath));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0xFFFF;
    f.write(cfg);
    // Closed before the start so that the buffered bytes are in the file when the engine reads it.
    f.close();
    return api.init(DBI_INTERFACE_VERSION);
}

void tst_Idapi32::entries_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("lines");

    // The first equals sign ends the name. What follows belongs to the value unchanged, blanks and
    // further equals signs included.
    QTest::newRow("value with blanks and equals signs")
        << QByteArray("[A]\nK= a = b= \n") << QByteArray("\\A") << QByteArrayList{"K= a = b= "};
    QTest::newRow("name keeps its blanks") << QByteArray("[A]\n K =v\n") << QByteArray("A") << QByteArrayList{" K =v"};
    QTest::newRow("empty value") << QByteArray("[A]\nK=\n") << QByteArray("A") << QByteArrayList{"K="};
    QTest::newRow("CR LF line ends")
        << QByteArray("[A]\r\nK=v\r\nL=w\r\n") << QByteArray("A") << QByteArrayList{"K=v", "L=w"};
    QTest::newRow("last line without line end") << QByteArray("[A]\nK=v") << QByteArray("A") << QByteArrayList{"K=v"};
    // A comment has its semicolon in the first column. Lines of nothing but blanks or tabs count
    // as empty.
    QTest::newRow("comments, empty and blank lines")
        << QByteArray("; top\n\n[A]\n;K=x\n  \nK=v\n\t\n") << QByteArray("A") << QByteArrayList{"K=v"};
    QTest::newRow("file order, repeated names kept")
        << QByteArray("[A]\nZ=1\nA=2\nZ=3\n") << QByteArray("A") << QByteArrayList{"Z=1", "A=2", "Z=3"};
    QTest::newRow("branch path in any case")
        << QByteArray("[Drivers\\Paradox\\Init]\nK=v\n") << QByteArray("\\DRIVERS\\paradox\\INIT")
        << QByteArrayList{"K=v"};
    QTest::newRow("leading backslash in the file")
        << QByteArray("[\\A\\B]\nK=v\n") << QByteArray("A\\B") << QByteArrayList{"K=v"};
    // [a] names the same branch as [A], so L=3 joins K=1, while K=2 stays with B.
    QTest::newRow("branch met again goes on")
        << QByteArray("[A]\nK=1\n[B]\nK=2\n[a]\nL=3\n") << QByteArray("A") << QByteArrayList{"K=1", "L=3"};
    // The two UTF-8 bytes C3 A9 become the single byte 0x82, in names as well as in values.
    QTest::newRow("UTF-8 text arrives in CP 850")
        << QByteArray("[A]\nCl\xC3\xA9=caf\xC3\xA9\n") << QByteArray("A") << QByteArrayList{"Cl\x82=caf\x82"};
    // The brackets decide before the equals sign does; otherwise this line would be an entry ahead
    // of any branch, which is an error.
    QTest::newRow("bracketed line with equals sign is a branch")
        << QByteArray("[X=Y]\nK=v\n") << QByteArray("X=Y") << QByteArrayList{"K=v"};
    // A branch that is there but empty opens with DBI_OK, unlike one that doesn't exist.
    QTest::newRow("branch without entries") << QByteArray("[A]\n[B]\nK=v\n") << QByteArray("A") << QByteArrayList{};
    QTest::newRow("byte-order mark at the start")
        << QByteArray("\xEF\xBB\xBF[A]\r\nK=v\r\n") << QByteArray("A") << QByteArrayList{"K=v"};
    QTest::newRow("alias branch in another case")
        << QByteArray("[DATABASES\\Db1\\DB INFO]\nTYPE=X\nK=v\n") << QByteArray("\\databases\\DB1\\db info")
        << QByteArrayList{"TYPE=X", "K=v"};
    QTest::newRow("branch below an alias branch is a branch of its own")
        << QByteArray("[DATABASES\\A\\DB INFO]\nK=1\n[DATABASES\\A\\DB INFO\\SUB]\nK=2\n")
        << QByteArray("DATABASES\\A\\DB INFO\\SUB") << QByteArrayList{"K=2"};
    QTest::newRow("DB OPEN before its alias")
        << QByteArray("[DATABASES\\S\\DB OPEN]\nK=1\n[DATABASES\\S\\DB INFO]\nTYPE=INTRBASE\n")
        << QByteArray("\\DATABASES\\S\\DB OPEN") << QByteArrayList{"K=1"};
    QTest::newRow("ASCII after text converted to CP 850")
        << QByteArray("[A]\nK=caf\xC3\xA9 cr\xC3\xA8me\nL=plain\n") << QByteArray("A")
        << QByteArrayList{"K=caf\x82 cr\x8A" "me", "L=plain"};
    // The length is given because a plain C string would end at the NUL: 6 bytes of comment, 4 of
    // branch and 4 of entry make 14.
    QTest::newRow("NUL in a comment")
        << QByteArray("; a\0b\n[A]\nK=v\n", 14) << QByteArray("A") << QByteArrayList{"K=v"};
}

void tst_Idapi32::entries()
{
    QFETCH(QByteArray, cfg);
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, lines);
    QCOMPARE(Start(cfg), DbiResult(DBI_OK));
    DbiResult code = 0;
    QCOMPARE(api.Branch(path, &code), lines);
    // Needed beside the comparison of lines, since a branch that failed to open would also give an
    // empty list.
    QCOMPARE(code, DbiResult(DBI_OK));
}

void tst_Idapi32::aliases_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QByteArrayList>("names");

    QTest::newRow("none") << QByteArray("; nothing\n") << QByteArrayList{};
    // The aliases are not sorted. The DB OPEN branch adds no second alpha, and Mid counts although
    // its branch has no entries.
    QTest::newRow("file order")
        << QByteArray("[DATABASES\\Zeta\\DB INFO]\nTYPE=STANDARD\n[DATABASES\\alpha\\DB INFO]\nTYPE=INTRBASE\n"
                      "[DATABASES\\alpha\\DB OPEN]\nK=v\n[DATABASES\\Mid\\DB INFO]\n")
        << QByteArrayList{"Zeta", "alpha", "Mid"};
    QTest::newRow("31 characters stay whole")
        << QByteArray("[DATABASES\\" + Name31 + "\\DB INFO]\n") << QByteArrayList{Name31};
    QTest::newRow("name outside ASCII in CP 850")
        << QByteArray("[DATABASES\\Comptabilit\xC3\xA9\\DB INFO]\n") << QByteArrayList{"Comptabilit\x82"};
    // Y alone qualifies: X has no DB INFO, Z stops a node short, W goes a node too deep and V lies
    // outside DATABASES.
    QTest::newRow("only DB INFO branches define aliases")
        << QByteArray("[DATABASES\\X\\DB OPEN]\nK=v\n[DATABASES\\Y\\db info]\n[DATABASES\\Z]\n"
                      "[DATABASES\\W\\DB INFO\\MORE]\n[OTHER\\V\\DB INFO]\n")
        << QByteArrayList{"Y"};
}

void tst_Idapi32::aliases()
{
    QFETCH(QByteArray, cfg);
    QFETCH(QByteArrayList, names);
    QCOMPARE(Start(cfg), DbiResult(DBI_OK));
    QCOMPARE(api.Names(), names);
}

void tst_Idapi32::describe_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QByteArray>("lookup");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");

    const QByteArray demos = "[DATABASES\\DBDEMOS\\DB INFO]\nTYPE=STANDARD\nPATH=/srv\n";
    QTest::newRow("type from the DB INFO branch") << demos << QByteArray("DBDEMOS") << QByteArray("DBDEMOS")
                                                  << QByteArray("STANDARD");
    // Lookup ignores case, but the name comes back as the file spells it.
    QTest::newRow("name in another case") << demos << QByteArray("dbDemos") << QByteArray("DBDEMOS")
                                          << QByteArray("STANDARD");
    // E acute is 0x90 in CP 850, e acute 0x82.
    QTest::newRow("accented name in another case")
        << QByteArray("[DATABASES\\Comptabilit\xC3\xA9\\DB INFO]\nTYPE=X\n") << QByteArray("COMPTABILIT\x90")
        << QByteArray("Comptabilit\x82") << QByteArray("X");
    // The first TYPE entry wins even when a later one is written in capitals, and its value keeps
    // its case.
    QTest::newRow("first TYPE entry in any case")
        << QByteArray("[DATABASES\\A\\DB INFO]\ntype=Standard\nTYPE=OTHER\n") << QByteArray("a") << QByteArray("A")
        << QByteArray("Standard");
    // A missing TYPE is no failure; the type is just empty.
    QTest::newRow("no TYPE entry") << QByteArray("[DATABASES\\A\\DB INFO]\nPATH=/x\n") << QByteArray("A")
                                   << QByteArray("A") << QByteArray("");
    // Unlike an alias name, a type that is too long is not refused: of these 34 characters the
    // first 31 are kept.
    QTest::newRow("long type cut to 31 characters")
        << QByteArray("[DATABASES\\A\\DB INFO]\nTYPE=" + Name31 + "XYZ\n") << QByteArray("A") << QByteArray("A")
        << Name31;
}

void tst_Idapi32::describe()
{
    QFETCH(QByteArray, cfg);
    QFETCH(QByteArray, lookup);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    QCOMPARE(Start(cfg), DbiResult(DBI_OK));
    DbiAliasDesc desc;
    QCOMPARE(api.describe(lookup.constData(), &desc), DbiResult(DBI_OK));
    QCOMPARE(QByteArray(desc.name), name);
    QCOMPARE(QByteArray(desc.type), type);
}

void tst_Idapi32::lookupFailures_data()
{
    QTest::addColumn<bool>("alias");  // else a branch
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArrayList>("entries");

    QTest::newRow("unknown alias") << true << QByteArray("NOPE") << 0u << uint(DBIERR_UNKNOWN_ALIAS)
                                   << QByteArrayList{"Alias: NOPE"};
    // 32 characters cannot match any alias. The error entry still shows the name asked for in
    // full, not cut to the field's length.
    QTest::newRow("alias name longer than any alias")
        << true << QByteArray(Name31 + "X") << 0u << uint(DBIERR_UNKNOWN_ALIAS) << QByteArrayList{"Alias: " + Name31 + "X"};
    QTest::newRow("server alias without DB OPEN")
        << false << QByteArray("\\DATABASES\\SRV\\DB OPEN") << uint(DBI_OPEN_READ_ONLY) << uint(DBIERR_NO_BRANCH)
        << QByteArrayList{"Branch: \\DATABASES\\SRV\\DB OPEN"};
    // Two backslashes in a row are not folded into one. If they were, the message would still have
    // to show the path as it was asked for.
    QTest::newRow("empty node in the path") << false << QByteArray("\\DATABASES\\\\DB INFO")
                                            << uint(DBI_OPEN_READ_ONLY) << uint(DBIERR_NO_BRANCH)
                                            << QByteArrayList{"Branch: \\DATABASES\\\\DB INFO"};
    // This branch exists in the test's configuration, so the mode alone causes the refusal.
    QTest::newRow("opening for writing") << false << QByteArray("\\DATABASES\\SRV\\DB INFO") << 2u
                                         << uint(DBIERR_BAD_ARGUMENT)
                                         << QByteArrayList{"Branches open for reading only"};
}

void tst_Idapi32::lookupFailures()
{
    QFETCH(bool, alias);
    QFETCH(QByteArray, what);
    QFETCH(uint, mode);
    QFETCH(uint, code);
    QFETCH(QByteArrayList, entries);
    QCOMPARE(Start("[DATABASES\\SRV\\DB INFO]\nTYPE=INTRBASE\n"), DbiResult(DBI_OK));
    DbiResult result;
    if (alias) {
        DbiAliasDesc desc;
        result = api.describe(what.constData(), &desc);
    } else {
        DbiBranch branch = nullptr;
        result = api.branchOpen(what.constData(), mode, &branch);
    }
    QCOMPARE(uint(result), code);
    QVERIFY(!api.Text(result).isEmpty());
    // The engine keeps the details of the failure apart from the code's general text, here one
    // entry that repeats what was asked for.
    QCOMPARE(api.ErrorEntries(), entries);
}

// Each row has a faulty text, the number of the line to be blamed and a piece of the expected
// explanation. Lines count from 1, with comments and empty lines included.
void tst_Idapi32::configFailures_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("what");

    QTest::newRow("line of no form") << QByteArray("[A]\nK=v\nnonsense\n") << 3 << QByteArray("neither a branch");
    // A semicolon after a blank starts no comment, so this line has to pass as a branch or an
    // entry and is neither.
    QTest::newRow("indented comment") << QByteArray("[A]\n ; note\n") << 2 << QByteArray("neither a branch");
    QTest::newRow("branch without its bracket") << QByteArray("[A\n") << 1 << QByteArray("neither a branch");
    QTest::newRow("entry before any branch") << QByteArray("; c\nK=v\n") << 2 << QByteArray("before any branch");
    QTest::newRow("entry without a name") << QByteArray("[A]\n=v\n") << 2 << QByteArray("without a name");
    QTest::newRow("second definition of an alias")
        << QByteArray("[DATABASES\\A\\DB INFO]\nTYPE=X\n[databases\\a\\db info]\n") << 3
        << QByteArray("second definition of the alias a (first on line 1)");
    // The length limit holds for the alias in a DB OPEN branch too, not just where DB INFO defines
    // it.
    QTest::newRow("alias name of 32 characters")
        << QByteArray("[A]\n[DATABASES\\" + Name31 + "X\\DB OPEN]\n") << 2
        << QByteArray("longer than 31 characters: " + Name31 + "X");
    // The bytes E2 82 AC are U+20AC, the euro sign, which code page 850 lacks. The start fails; no
    // substitute character is put in.
    QTest::newRow("character CP 850 cannot hold")
        << QByteArray("[A]\nK=5 \xE2\x82\xAC\n") << 2 << QByteArray("U+20AC has no counterpart in code page 850");
    QTest::newRow("not UTF-8") << QByteArray("[A]\nK=\xFF\n") << 2 << QByteArray("not valid UTF-8");
    QTest::newRow("NUL in a line") << QByteArray("[A]\nK=a\0b\n", 10) << 2 << QByteArray("NUL");
    QTest::newRow("NUL in a line after a comment that holds one")
        << QByteArray(";\0\n[A]\nK=a\0b\n", 13) << 3 << QByteArray("NUL");
    QTest::newRow("second definition in another case")
        << QByteArray("[DATABASES\\Ab\\DB INFO]\n[DATABASES\\aB\\db info]\n") << 2
        << QByteArray("second definition of the alias aB (first on line 1)");
    QTest::newRow("empty node in a path") << QByteArray("[A\\\\B]\n") << 1 << QByteArray("empty node");
    QTest::newRow("empty branch path") << QByteArray("[]\n") << 1 << QByteArray("empty node");
    QTest::newRow("line numbers in a CR LF file") << QByteArray("[A]\r\n\r\nbad\r\n") << 3 << QByteArray("neither");
    // The literal is split because b, a and d are hexadecimal digits and would be read as part of
    // the \xBF escape.
    QTest::newRow("byte-order mark, then a bad first line")
        << QByteArray("\xEF\xBB\xBF" "bad\n") << 1 << QByteArray("neither");
    // The mark is dropped at the start of the file alone. Anywhere else it is an ordinary
    // character, and one that code page 850 cannot hold.
    QTest::newRow("byte-order mark past the start")
        << QByteArray("[A]\n\xEF\xBB\xBFK=v\n") << 2 << QByteArray("U+FEFF has no counterpart");
}

void tst_Idapi32::configFailures()
{
    QFETCH(QByteArray, cfg);
    QFETCH(int, line);
    QFETCH(QByteArray, what);
    QCOMPARE(Start(cfg), DbiResult(DBIERR_CONFIG));
    QVERIFY(!api.Text(DBIERR_CONFIG).isEmpty());
    const QByteArrayList entries = api.ErrorEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], "Configuration file: " + cfgPath);
    QVERIFY2(entries[1].startsWith("Line " + QByteArray::number(line) + ": "), entries[1]);
    QVERIFY2(entries[1].contains(what), entries[1]);
    // The engine did not start.
    DbiAliasList list;
    // A refused configuration must leave the engine stopped, with no part of the file in use.
    QCOMPARE(api.listOpen(&list), DbiResult(DBIERR_NOT_STARTED));
}

void tst_Idapi32::missingFile()
{
    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("none.cfg")));
    qputenv("IDAPI32_CFG", missing);
    const DbiResult result = api.init(DBI_INTERFACE_VERSION);
    // The variable is read at each start, so it has to be put back before the checks, any of which
    // may leave the function early.
    qputenv("IDAPI32_CFG", cfgPath);
    QCOMPARE(result, DbiResult(DBIERR_CONFIG));
    const QByteArrayList entries = api.ErrorEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], "Configuration file: " + missing);
    // What follows the colon is left open; the test fixes the file's name and the kind of failure.
    QVERIFY2(entries[1].startsWith("The file cannot be read: "), entries[1]);
}

void tst_Idapi32::notARegularFile_data()
{
    AddSpecialFileRows();
}

// Refused at once: a FIFO must not hold the start up, a device not be read.
void tst_Idapi32::notARegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir here;
    const QByteArray name = QFile::encodeName(here.filePath(QStringLiteral("idapi32.cfg")));
    const SpecialFile special(here, name, kind);
    // Checked first, because a special file that could not be made would fail the start as a
    // missing file and test nothing.
    QVERIFY(special.Made());
    qputenv("IDAPI32_CFG", name);
    const DbiResult result = api.init(DBI_INTERFACE_VERSION);
    qputenv("IDAPI32_CFG", cfgPath);
    QCOMPARE(result, DbiResult(DBIERR_CONFIG));
    QCOMPARE(api.ErrorEntries(),
             (QByteArrayList{"Configuration file: " + name, "The file cannot be read: not a regular file"}));
}

// Refused on its reported size, unread (a sparse file costs no disk).
void tst_Idapi32::fileTooLarge()
{
    QTemporaryDir here;
    const QString name = here.filePath(QStringLiteral("idapi32.cfg"));
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Sets the length to 1073741824 bytes, 1 GiB, without writing data.
    QVERIFY(f.resize(qint64(1) << 30));
    f.close();
    qputenv("IDAPI32_CFG", QFile::encodeName(name));
    const DbiResult result = api.init(DBI_INTERFACE_VERSION);
    qputenv("IDAPI32_CFG", cfgPath);
    QCOMPARE(result, DbiResult(DBIERR_CONFIG));
    QCOMPARE(api.ErrorEntries(), (QByteArrayList{"Configuration file: " + QFile::encodeName(name), "the file is too large"}));
}

// With IDAPI32_CFG unset the engine reads idapi32.cfg from the directory its library lies in. The
// library is copied beside a configuration of its own and loaded from there as a second engine,
// apart from api.
void tst_Idapi32::configBesideTheLibrary()
{
    QTemporaryDir beside;
    QVERIFY(QFile::copy(QStringLiteral(REAL_ENGINE), beside.filePath(QStringLiteral("libidapi32.so"))));
    QFile cfg(beside.filePath(QStringLiteral("idapi32.cfg")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("[DATABASES\\BESIDE\\DB INFO]\nTYPE=STANDARD\n");
    cfg.close();
    // Declared after the directory, so the copy is unloaded before its file is deleted.
    Api copy;
    QVERIFY(copy.Load(beside.filePath(QStringLiteral("libidapi32.so"))));
    qunsetenv("IDAPI32_CFG");
    const DbiResult result = copy.init(DBI_INTERFACE_VERSION);
    qputenv("IDAPI32_CFG", cfgPath);
    QCOMPARE(result, DbiResult(DBI_OK));
    QCOMPARE(copy.Names(), QByteArrayList{"BESIDE"});
    // cleanup stops api and knows nothing of this copy, so it is stopped here.
    QCOMPARE(copy.shutdown(), DbiResult(DBI_OK));
}

void tst_Idapi32::startAndShutdown()
{
    // A wrong version is refused without starting anything, or the Start below would report that
    // the engine is already running.
    QCOMPARE(api.init(DBI_INTERFACE_VERSION + 1), DbiResult(DBIERR_BAD_VERSION));
    QCOMPARE(Start("[DATABASES\\A\\DB INFO]\n"), DbiResult(DBI_OK));
    DbiSession session = nullptr;
    QCOMPARE(api.currentSession(&session), DbiResult(DBI_OK));
    QVERIFY(session != nullptr);
    // A second start leaves the first one's configuration in place.
    QCOMPARE(Start("[DATABASES\\B\\DB INFO]\n"), DbiResult(DBIERR_ALREADY_STARTED));
    // By now the file on disk defines B, but the running engine still answers from what it read at
    // its start.
    QCOMPARE(api.Names(), QByteArrayList{"A"});
    QCOMPARE(api.shutdown(), DbiResult(DBI_OK));

    DbiAliasDesc desc;
    QCOMPARE(api.describe("A", &desc), DbiResult(DBIERR_NOT_STARTED));
    QCOMPARE(api.currentSession(&session), DbiResult(DBIERR_NOT_STARTED));
    QCOMPARE(api.shutdown(), DbiResult(DBIERR_NOT_STARTED));
    // Started again, it reads the file afresh.
    QCOMPARE(api.init(DBI_INTERFACE_VERSION), DbiResult(DBI_OK));
    // Start is not called again; B comes from the file that the refused second start had written.
    QCOMPARE(api.Names(), QByteArrayList{"B"});
}

void tst_Idapi32::cursorOutlivesShutdown()
{
    QCOMPARE(Start("[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\nPATH=/x\n"), DbiResult(DBI_OK));
    DbiBranch branch = nullptr;
    DbiAliasList list = nullptr;
    QCOMPARE(api.branchOpen("\\DATABASES\\A\\DB INFO", DBI_OPEN_READ_ONLY, &branch), DbiResult(DBI_OK));
    QCOMPARE(api.listOpen(&list), DbiResult(DBI_OK));
    // Both cursors are open across the shutdown. The configuration they walk through must live
    // until they are closed, though new calls are refused from here on.
    QCOMPARE(api.shutdown(), DbiResult(DBI_OK));
    DbiBranchEntry entry;
    QCOMPARE(api.branchNext(branch, &entry), DbiResult(DBI_OK));
    QCOMPARE(QByteArray(entry.name), QByteArray("TYPE"));
    DbiAliasRecord record;
    QCOMPARE(api.listNext(list, &record), DbiResult(DBI_OK));
    QCOMPARE(api.branchClose(branch), DbiResult(DBI_OK));
    QCOMPARE(api.listClose(list), DbiResult(DBI_OK));
    // The engine can be started again after cursors of the earlier run have been used and closed.
    QVERIFY(api.init(DBI_INTERFACE_VERSION) == DBI_OK);
}

void tst_Idapi32::fetchPastTheEnd()
{
    QCOMPARE(Start("[DATABASES\\" + Name31 + "\\DB INFO]\nTYPE=T\n"), DbiResult(DBI_OK));
    DbiAliasList list = nullptr;
    QCOMPARE(api.listOpen(&list), DbiResult(DBI_OK));
    DbiAliasRecord record;
    // Fills the record with x so that the NUL found at position 31 must have been written by the
    // engine, not left over from zeroed memory.
    std::memset(&record, 'x', sizeof record);
    QCOMPARE(api.listNext(list, &record), DbiResult(DBI_OK));
    // The name field ends in a NUL within its 32 bytes.
    QCOMPARE(record.name[31], '\0');
    QCOMPARE(QByteArray(record.name), Name31);
    QCOMPARE(QByteArray(record.type), QByteArray("T"));
    QCOMPARE(api.listNext(list, &record), DbiResult(DBIERR_END_OF_LIST));
    // Asking again after the end gives the same answer; the cursor neither wraps round nor becomes
    // invalid.
    QCOMPARE(api.listNext(list, &record), DbiResult(DBIERR_END_OF_LIST));
    QCOMPARE(api.listClose(list), DbiResult(DBI_OK));
    // A handle closed or never handed out is refused, not followed.
    QCOMPARE(api.listClose(list), DbiResult(DBIERR_BAD_HANDLE));
    QCOMPARE(api.listNext(list, &record), DbiResult(DBIERR_BAD_HANDLE));

    // The further texts of a failed call stay through later successes.
    DbiAliasDesc desc;
    QCOMPARE(api.describe("NOPE", &desc), DbiResult(DBIERR_UNKNOWN_ALIAS));
    QCOMPARE(api.describe(Name31.constData(), &desc), DbiResult(DBI_OK));
    // The successful lookup in between must not clear the details of the one that failed.
    QCOMPARE(api.ErrorEntries(), QByteArrayList{"Alias: NOPE"});
}

// Users mostly go through the aliases in order; any other order finds the same.
void tst_Idapi32::lookupsInAnyOrder()
{
    // A1 has its DB OPEN branch after DB INFO and A2 before it, so the lookups cannot rely on
    // either order.
    QCOMPARE(Start("[DATABASES\\A0\\DB INFO]\nTYPE=STANDARD\nK=a0\n"
                   "[DATABASES\\A1\\DB INFO]\nTYPE=INTRBASE\n[DATABASES\\A1\\DB OPEN]\nK=a1\n"
                   "[DATABASES\\A2\\DB OPEN]\nK=a2\n[DATABASES\\A2\\DB INFO]\nTYPE=INTRBASE\n"
                   "[DATABASES\\A3\\DB INFO]\nTYPE=STANDARD\nK=a3\n"),
             DbiResult(DBI_OK));
    const QByteArrayList infoOf[] = {{"TYPE=STANDARD", "K=a0"}, {"TYPE=INTRBASE"}, {"TYPE=INTRBASE"},
                                     {"TYPE=STANDARD", "K=a3"}};
    // Goes forward through the aliases, then repeats one, jumps back and repeats again, so that a
    // position remembered from the last lookup would show if it were trusted wrongly.
    for (int i : {0, 1, 2, 3, 3, 1, 0, 2, 2, 0}) {
        // Lower case on purpose: a1 has to find A1 in the file, and also matches the value of its
        // K entry.
        const QByteArray name = "a" + QByteArray::number(i);
        DbiAliasDesc desc;
        QCOMPARE(api.describe(name.constData(), &desc), DbiResult(DBI_OK));
        QCOMPARE(QByteArray(desc.name), name.toUpper());
        QCOMPARE(api.Branch("\\DATABASES\\" + name + "\\DB INFO"), infoOf[i]);
        // A1 and A2 are the ones with a DB OPEN branch. The path leaves out the leading backslash
        // that the line above has; both forms must work.
        if (i == 1 || i == 2)
            QCOMPARE(api.Branch("DATABASES\\" + name + "\\db open"), QByteArrayList{"K=" + name});
    }
}

QTEST_GUILESS_MAIN(tst_Idapi32)
#include "tst_idapi32.moc"

// The report lines as the main window builds them, over fixture configurations.
#include <DBTables.h>
#include <vcl.h>

#include "Umain.h"

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

namespace {

// A line of one byte, 0xA0, the no-break space of Latin-1. It closes the header and then each
// alias's block.
const AnsiString Sep = "\xA0";

// Writes cfg as the engine's configuration and restarts the engine on it.
class Fixture {
public:
    // The order counts. The unnamed stream is destroyed, and so flushed, at the end of its
    // statement, the variable names the finished file, and closing the session drops what an
    // earlier fixture had loaded before the new form asks for the aliases.
    explicit Fixture(const QByteArray &cfg)
    {
        const QString path = dir_.filePath("idapi32.cfg");
        std::ofstream(path.toStdString(), std::ios::binary) << cfg.toStdString();
        qputenv("IDAPI32_CFG", path.toUtf8());
        Session->Close();
        form = std::make_unique<TForm1>(Application);
    }
    // Members are destroyed in reverse order, which would remove dir_ and its configuration before
    // the form. Resetting the form here makes it go first.
    ~Fixture() { form.reset(); }
    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir dir_;
};

// Joins the lines from index from on, each ended by a line feed, so a whole report tail compares
// as one byte array. With from at or past the count the result is empty.
QByteArray body(const TStrings &lines, int from)
{
    QByteArray out;
    for (int i = from; i < lines.Count(); ++i)
        out += QByteArray::fromStdString(lines[i]) + '\n';
    return out;
}

} // namespace

class tst_Report : public QObject {
    Q_OBJECT
private slots:
    void header();
    void entries_data();
    void entries();
    void destinationEmptiedFirst();
    void failingAliasEndsTheBuild();
    void clickDuringBuildChangesNothing();
};

void tst_Report::header()
{
    Fixture fx("");
    TStringList lines;
    // The clock may tick while the report is built, so the time is taken on both sides and either
    // text is accepted below.
    const AnsiString before = DateTimeToStr(Now());
    fx.form->BuildAliasReport(&lines);
    const AnsiString after = DateTimeToStr(Now());
    QCOMPARE(lines.Count(), 5);
    QVERIFY(lines[0].starts_with("TARNEL: Quorvane by Korvi - "));
    // The prefix is 28 characters long, so this asks for something after it without fixing what.
    QVERIFY(lines[0].size() > 28);
    QVERIFY(!lines[1].empty());
    QCOMPARE(lines[2], AnsiString(75, '-'));
    QVERIFY(lines[3] == "Printed on: " + before || lines[3] == "Printed on: " + after);
    QCOMPARE(lines[4], Sep);
    QCOMPARE(fx.form->lbalias->ItemIndex(), -1);
}

void tst_Report::entries_data()
{
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QByteArray>("expected");  // the lines after the header, one a row

    // TYPE decides where the parameters come from and is left out of a STANDARD alias's lines; the
    // others follow in file order, indented by eight spaces.
    QTest::newRow("one alias with three parameters")
        << QByteArray("[DATABASES\\DEMO\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/d\nDEFAULT DRIVER=PARADOX\nENABLE BCD=FALSE\n")
        << QByteArray("Alias : DEMO\n        PATH=/srv/d\n        DEFAULT DRIVER=PARADOX\n        ENABLE BCD=FALSE\n\xA0\n");
    QTest::newRow("alias without parameters")
        << QByteArray("[DATABASES\\BARE\\DB INFO]\nTYPE=STANDARD\n")
        << QByteArray("Alias : BARE\n\xA0\n");
    QTest::newRow("STANDARD in mixed case loses only its first TYPE line")
        << QByteArray("[DATABASES\\A\\DB INFO]\nType=sTaNdArD\nPATH=x\ntype=again\n")
        << QByteArray("Alias : A\n        PATH=x\n        type=again\n\xA0\n");
    // For a type other than STANDARD the lines come from the DB OPEN section. Nothing of DB INFO
    // is printed, and the TYPE line of DB OPEN stays.
    QTest::newRow("other type reports its open branch whole, TYPE too")
        << QByteArray("[DATABASES\\S\\DB INFO]\nTYPE=INTRBASE\n[DATABASES\\S\\DB OPEN]\nTYPE=X\nSERVER NAME=h:/db.gdb\n")
        << QByteArray("Alias : S\n        TYPE=X\n        SERVER NAME=h:/db.gdb\n\xA0\n");
    // The file has CR LF line ends here. The CR must not reach the values, while trailing blanks
    // and further equals signs must.
    QTest::newRow("values kept as they stand")
        << QByteArray("[DATABASES\\V\\DB INFO]\r\nTYPE=STANDARD\r\nEMPTY=\r\nBLANKS=  a b  \r\nEQ=x=y=\r\n")
        << QByteArray("Alias : V\n        EMPTY=\n        BLANKS=  a b  \n        EQ=x=y=\n\xA0\n");
    // The file order is zeta, ABC..., café, and the report follows the sorted list instead. The
    // two bytes C3 A9 in the file come out as the single byte E9.
    QTest::newRow("names sorted by the list, 31 characters and OEM e-acute")
        << QByteArray("[DATABASES\\zeta\\DB INFO]\nTYPE=STANDARD\n"
                      "[DATABASES\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\\DB INFO]\nTYPE=STANDARD\nP=\xC3\xA9t\xC3\xA9\n"
                      "[DATABASES\\caf\xC3\xA9\\DB INFO]\nTYPE=STANDARD\n")
        << QByteArray("Alias : ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\n        P=\xE9t\xE9\n\xA0\n"
                      "Alias : caf\xE9\n\xA0\n"
                      "Alias : zeta\n\xA0\n");
}

void tst_Report::entries()
{
    QFETCH(QByteArray, cfg);
    QFETCH(QByteArray, expected);
    Fixture fx(cfg);
    TStringList lines;
    fx.form->BuildAliasReport(&lines);
    QCOMPARE(body(lines, 5), expected);
    // The comparison above starts at index 5, so the separator that ends the header is checked on
    // its own.
    QCOMPARE(lines[4], Sep);
    // The last alias stays selected.
    QCOMPARE(fx.form->lbalias->ItemIndex(), fx.form->lbalias->Items().Count() - 1);
}

void tst_Report::destinationEmptiedFirst()
{
    Fixture fx("[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\n");
    TStringList lines;
    lines.Add("left over");
    fx.form->BuildAliasReport(&lines);
    // Five header lines, "Alias : A" and its separator make 7; a line left over would make 8.
    QCOMPARE(lines.Count(), 7);
    QVERIFY(lines[0].starts_with("TARNEL: "));
}

void tst_Report::failingAliasEndsTheBuild()
{
    // C is a server alias without its open branch: its lookup fails.
    Fixture fx("[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\nP=1\n"
               "[DATABASES\\B\\DB INFO]\nTYPE=STANDARD\n"
               "[DATABASES\\C\\DB INFO]\nTYPE=INTRBASE\n"
               "[DATABASES\\D\\DB INFO]\nTYPE=STANDARD\n"
               "[DATABASES\\E\\DB INFO]\nTYPE=STANDARD\n");
    TStringList lines;
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, fx.form->BuildAliasReport(&lines));
    // A and B were complete before C failed and stay in the destination. C leaves no line at all,
    // not even its heading, and D and E are not reached.
    QCOMPARE(body(lines, 5), QByteArray("Alias : A\n        P=1\n\xA0\nAlias : B\n\xA0\n"));
    // Index 2 is C: an alias is selected before its parameters are looked up, so the selection
    // shows where the build stopped.
    QCOMPARE(fx.form->lbalias->ItemIndex(), 2);
}

void tst_Report::clickDuringBuildChangesNothing()
{
    Fixture fx("[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\n[DATABASES\\B\\DB INFO]\nTYPE=STANDARD\n"
               "[DATABASES\\C\\DB INFO]\nTYPE=STANDARD\n");
    fx.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
    // A click on the last line waits in the queue; the build's first emptying
    // of the queue handles it.
    QWidget *viewport = fx.form->lbalias->viewport();
    // Lines are 14 pixels high, so y = 2 * 14 + 7 = 35 is the middle of the third line, C.
    const QPoint onLast(10, 2 * 14 + 7);
    // postEvent() takes ownership of the event and only queues it; nothing is delivered until
    // something runs the event loop.
    QCoreApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonPress, onLast, viewport->mapToGlobal(onLast),
                                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonRelease, onLast, viewport->mapToGlobal(onLast),
                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    // Counts the presses that reach the list. Returning false lets each event go on to the list,
    // so the click still takes effect there.
    struct PressCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            presses += e->type() == QEvent::MouseButtonPress;
            return false;
        }
    } counter;
    viewport->installEventFilter(&counter);
    TStringList lines;
    fx.form->BuildAliasReport(&lines);
    // Nothing else in this test runs the loop after the click is posted, so one press here means
    // that it was handled inside the build. Without this check the test could pass with the click
    // still waiting.
    QCOMPARE(counter.presses, 1);
    // The click picks C while the build is under way, yet every alias appears once and in order:
    // the build does not take its position from the selection.
    QCOMPARE(body(lines, 5), QByteArray("Alias : A\n\xA0\nAlias : B\n\xA0\nAlias : C\n\xA0\n"));
    QCOMPARE(fx.form->lbalias->ItemIndex(), 2);
}

int main(int argc, char **argv)
{
    InitVcl(argc, argv);
    InitDBTables();
    int result;
    {
        // The inner block destroys the test object before the engine and then the VCL are shut
        // down, in the reverse order of their start.
        tst_Report t;
        result = QTest::qExec(&t, argc, argv);
    }
    DoneDBTables();
    DoneVcl();
    return result;
}
#include "tst_report.moc"

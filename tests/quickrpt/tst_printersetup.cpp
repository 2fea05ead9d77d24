// The report form's printer set-up against a private CUPS scheduler.
#include <QtTest>

#include "QuickRpt.h"
#include "Unit2.h"
#include "testcups_main.h"

namespace {
TestCupsServer *server = nullptr;
QString serverProblem;
} // namespace

// Qt Test runs the slots in declaration order, and the order matters here:
// noPrinterInstalledFormIsMade() needs the scheduler still empty, the next test adds alpha without
// making it the default, and only the last one adds a default printer.
class tst_PrinterSetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void noPrinterInstalledFormIsMade();
    void printersButNoDefaultRaise();
    void defaultThatCannotBeQueriedRaises();
    void defaultPrinterFormIsMade();
};

void tst_PrinterSetup::init()
{
    // This check comes before the one for the server, so a machine without cupsd skips the tests
    // where a server that did not start fails them.
    if (TestCupsServer::CupsdPath().isEmpty())
        QSKIP("cupsd is not installed");
    if (!server)
        QFAIL(qPrintable(serverProblem));
}

void tst_PrinterSetup::noPrinterInstalledFormIsMade()
{
    QVERIFY(!PrintersInstalled());
    TForm2 form(Application);
    QVERIFY(form.QuickRep1->PrinterSettings.PrinterName.empty());
}

void tst_PrinterSetup::printersButNoDefaultRaise()
{
    QString why;
    QVERIFY2(server->AddPrinter(QStringLiteral("alpha"), false, &why), qPrintable(why));
    QVERIFY(PrintersInstalled());
    const int before = Application->ComponentCount();
    try {
        TForm2 form(Application);
        QFAIL("the form was made without a default printer");
    } catch (const EPrinter &e) {
        // The handler would also catch a class derived from EPrinter, so the class name is
        // compared as well.
        QCOMPARE(AnsiString(e.ClassName()), AnsiString("EPrinter"));
        QCOMPARE(e.Message, AnsiString("Aucune imprimante par défaut sélectionnée"));
    }
    QCOMPARE(Application->ComponentCount(), before);  // nothing half-made is left
}

void tst_PrinterSetup::defaultThatCannotBeQueriedRaises()
{
    // The user's default names a printer the spooler does not have.
    qputenv("PRINTER", "ghost");
    // QFAIL returns from the function, so the variable is removed by a scope guard, which runs on
    // that way out too; left set, it would still name ghost in defaultPrinterFormIsMade().
    auto restore = qScopeGuard([] { qunsetenv("PRINTER"); });
    try {
        TForm2 form(Application);
        QFAIL("the form was made with a default printer that does not exist");
    } catch (const EPrinter &e) {
        QCOMPARE(e.Message, AnsiString("Imprimante sélectionnée incorrecte"));
    }
}

void tst_PrinterSetup::defaultPrinterFormIsMade()
{
    QString why;
    QVERIFY2(server->AddPrinter(QStringLiteral("beta"), true, &why), qPrintable(why));
    TForm2 form(Application);
    QCOMPARE(form.QuickRep1->PrinterSettings.PrinterName, AnsiString("beta"));
}

TESTCUPS_MAIN(tst_PrinterSetup)
#include "tst_printersetup.moc"

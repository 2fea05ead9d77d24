// The main window (unit Umain) in-process, against fixture engine configurations.
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "Umain.h"
#include "box_catcher.h"
#include "vcl_test_main.h"

// Set only by maximisedStart(), through CreateForm(); the other tests get their form from Make().
TForm1 *Form1 = nullptr;

namespace {

// An engine configuration with one STANDARD alias per name, in this order.
QByteArray configWith(const QStringList &names)
{
    // The comment line makes a valid file even when names is empty. That gives listLines() an
    // engine that starts with no alias, unlike the broken file of
    // engineFailureShownBeforeWindow().
    QByteArray text = "; fixture\n";
    for (const QString &name : names)
        text += "[DATABASES\\" + name.toUtf8() + "\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/" + name.toUtf8() + "\n\n";
    return text;
}

// Names come in descending order, so aliasNames(3) gives ALIAS03, ALIAS02, ALIAS01, and a list
// that failed to sort would show it. The zero-padded two digits make text order equal number order
// up to 99.
QStringList aliasNames(int count)
{
    QStringList names;
    for (int i = count; i > 0; --i)
        names << QStringLiteral("ALIAS%1").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

QStringList lines(const TStrings &strings)
{
    QStringList result;
    for (int i = 0; i < strings.Count(); ++i)
        result << AnsiToQString(strings[i]);
    return result;
}

} // namespace

// Each test builds its own engine and form through Make(), and cleanup() takes both down after
// every test function and every data row, so no row sees the state of another. A test that expects
// or rules out a message box creates its BoxCatcher before calling Make(), because the form's
// constructor may already show one.
class tst_MainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void window();
    void controls_data();
    void controls();
    void listLines_data();
    void listLines();
    void engineFailureShownBeforeWindow();
    void tabOrder_data();
    void tabOrder();
    void accelerators_data();
    void accelerators();
    void enterSpaceEsc_data();
    void enterSpaceEsc();
    void radioArrows();
    void scaledAtAnotherDensity();
    // Last: it runs the application's message loop with this form as main form.
    void maximisedStart();

private:
    TForm1 *Make(const QByteArray &config);
    // Lives as long as the test object. Every test writes the same idapi32.cfg in it, replacing
    // the one before.
    QTemporaryDir dir_;
    // The form of the running test, deleted by cleanup(); null between tests.
    TForm1 *form_ = nullptr;
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Set before any form exists: the tests expect this name as the caption of the engine's
    // message box, which appears during construction.
    Application->SetTitle("Quorvane");
}

// Writes config, starts the engine on it and builds a form that is not yet shown. Returns null,
// with neither engine nor form made, when the file cannot be written in full. The caller must not
// delete the form, since cleanup() does.
TForm1 *tst_MainWindow::Make(const QByteArray &config)
{
    const QString path = dir_.filePath(QStringLiteral("idapi32.cfg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return nullptr;
    // Closing flushes the file, so the engine started below reads all of it.
    file.close();
    qputenv("IDAPI32_CFG", QFile::encodeName(path));
    // Must follow the setting of IDAPI32_CFG and come before the form, whose constructor fills its
    // list from the engine. DoneDBTables() in cleanup() is the counterpart.
    InitDBTables();
    form_ = new TForm1(Application);
    return form_;
}

void tst_MainWindow::cleanup()
{
    // The form goes before the engine because it holds a database component. After a test that
    // made no form the pointer is null and the delete does nothing.
    delete form_;
    form_ = nullptr;
    DoneDBTables();
    // Takes back the 120 set by scaledAtAnotherDensity(), also when that test fails halfway;
    // maximisedStart() after it expects the unscaled sizes.
    Screen->OverridePixelsPerInch(0);
}

void tst_MainWindow::window()
{
    TForm1 *form = Make(configWith({"DBDEMOS"}));
    QVERIFY(form);
    // Construction alone must not show the window; each test calls show() itself.
    QVERIFY(!form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("Quorvane"));
    QCOMPARE(form->size(), QSize(279, 282));
    // A dialog frame of fixed size with a close box only.
    QCOMPARE(form->minimumSize(), QSize(279, 282));
    QCOMPARE(form->maximumSize(), QSize(279, 282));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    // Arial, 8 points: 11 pixels at 96 pixels per inch, in a metric-compatible face.
    QCOMPARE(form->font().pixelSize(), 11);
    // QFontInfo tells which face is really in use, not the one asked for, so a substitute with
    // other metrics is noticed here before it upsets the pixel checks.
    QVERIFY(QStringList({"Arial", "Liberation Sans"}).contains(QFontInfo(form->font()).family()));
    QCOMPARE(form->TextHeight(), 14);
    QCOMPARE(form->Database1->Name, AnsiString("Database1"));
    QCOMPARE(form->Database1->Owner(), form);

    // Shown centred on the primary screen, outer size included.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The whole screen counts, not the area left by task bars. On a screen of 1024 by 768, an
    // outer size of 279 by 282 gives left 745 / 2 = 372 and top 486 / 2 = 243. A window larger
    // than the screen is held at 0.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = form->frameGeometry();
    QCOMPARE(outer.left(), std::max(0, (screen.width() - outer.width()) / 2));
    QCOMPARE(outer.top(), std::max(0, (screen.height() - outer.height()) / 2));
}

// One row per control. Positions are relative to the parent named in the row, so the buttons and
// the group count from the corner of Panel1. The text of Panel1 and lbalias is empty because
// controls() compares no caption for them.
void tst_MainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // The label sizes itself to its caption: measured below.
    QTest::newRow("RzLabel1") << "RzLabel1" << "TRzLabel" << "Form1" << QRect(14, 6, -1, -1) << "BDE 32 Aliases";
    // 245 + 37 = 282: the bar ends exactly at the bottom of the form.
    QTest::newRow("Panel1") << "Panel1" << "TPanel" << "Form1" << QRect(0, 245, 279, 37) << "";
    QTest::newRow("bbClose") << "bbClose" << "TBitBtn" << "Panel1" << QRect(205, 8, 71, 25) << "&Close";
    QTest::newRow("bbPrint") << "bbPrint" << "TBitBtn" << "Panel1" << QRect(3, 8, 71, 25) << "&Analyse";
    QTest::newRow("rg1") << "rg1" << "TRadioGroup" << "Panel1" << QRect(76, 1, 126, 31) << "Print out";
    QTest::newRow("lbalias") << "lbalias" << "TListBox" << "Form1" << QRect(14, 24, 251, 214) << "";
}

void tst_MainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    TForm1 *form = Make(configWith({"DBDEMOS"}));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // findChild() searches all levels, so it also finds the controls that sit on Panel1; the
    // parent is checked separately below.
    auto *w = form->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    // A negative width marks a control that sizes itself. Its expected size is then measured from
    // the caption in the form's font, since it depends on the installed face.
    if (geometry.width() < 0) {
        const QFontMetrics m(form->font());
        geometry.setSize(QSize(m.horizontalAdvance(text), m.height()));
    }
    QCOMPARE(w->geometry(), geometry);
    // Every control shows its text in the window's font.
    QCOMPARE(w->font(), form->font());
    if (auto *label = qobject_cast<TRzLabel *>(w))
        QCOMPARE(label->CaptionText(), text);
    else if (auto *button = qobject_cast<TBitBtn *>(w))
        QCOMPARE(button->text(), text);
    else if (auto *group = qobject_cast<TRadioGroup *>(w))
        QCOMPARE(group->title(), text);

    // The settings of each control.
    if (w == form->bbPrint) {
        QCOMPARE(form->bbPrint->Kind(), TBitBtn::bkCustom);
        QCOMPARE(form->bbPrint->DrawnGlyph().size(), QSize(16, 16));
        QCOMPARE(form->bbPrint->focusPolicy(), Qt::StrongFocus);
    } else if (w == form->bbClose) {
        QCOMPARE(form->bbClose->Kind(), TBitBtn::bkClose);
        // With click focus only, Tab passes this button by; tabOrder() relies on that.
        QCOMPARE(form->bbClose->focusPolicy(), Qt::ClickFocus);
    } else if (w == form->rg1) {
        QCOMPARE(form->rg1->Columns(), 2);
        QCOMPARE(form->rg1->ItemList(), QStringList({"Text file", "Printer"}));
        QCOMPARE(form->rg1->ItemIndex(), 0);
        // The two columns are 58 pixels wide each: the first runs from 8 to 66, where the second
        // starts.
        QCOMPARE(form->rg1->Button(0)->geometry(), QRect(8, 15, 58, 12));
        QCOMPARE(form->rg1->Button(1)->geometry(), QRect(66, 15, 58, 12));
    } else if (w == form->lbalias) {
        QVERIFY(form->lbalias->Sorted());
        QVERIFY(form->lbalias->IntegralHeight());
        QCOMPARE(form->lbalias->ItemHeight(), 14);
        QCOMPARE(form->lbalias->selectionMode(), QAbstractItemView::SingleSelection);
        // The height of 214 less 4 for the border leaves 210, which is 15 lines of 14.
        QCOMPARE(form->lbalias->VisibleLines(), 15);
    } else if (w == form->Panel1) {
        QCOMPARE(form->Panel1->Align(), TPanel::alBottom);
        QCOMPARE(form->Panel1->BevelOuter(), TPanel::bvLowered);
        QCOMPARE(form->Panel1->focusPolicy(), Qt::NoFocus);
    }
}

// 15 and 16 lie on either side of the 15 lines that the list shows whole.
void tst_MainWindow::listLines_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("no alias configured") << 0 << false;
    QTest::newRow("15 names: no scroll bar") << 15 << false;
    QTest::newRow("16 names: scroll bar") << 16 << true;
}

void tst_MainWindow::listLines()
{
    QFETCH(int, count);
    QFETCH(bool, scrollBar);
    BoxCatcher catcher;
    TForm1 *form = Make(configWith(aliasNames(count)));
    // An engine without aliases is no failure: the row with count 0 must show no box either, and
    // its session must be active at the end.
    QCOMPARE(catcher.boxes.size(), 0);
    QStringList sorted = aliasNames(count);
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(lines(form->lbalias->Items()), sorted);
    QCOMPARE(form->lbalias->ItemIndex(), -1);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The scroll bar may appear only after the list has been laid out, so the check is repeated
    // until it holds or times out.
    QTRY_COMPARE(form->lbalias->verticalScrollBar()->isVisible(), scrollBar);
    QVERIFY(form->lbalias->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(Session->Active());
}

void tst_MainWindow::engineFailureShownBeforeWindow()
{
    // Made before the form because the box comes up inside the constructor.
    BoxCatcher catcher;
    // A configuration that names no alias correctly: the engine does not start.
    TForm1 *form = Make("this is not a configuration line\n");
    QCOMPARE(catcher.boxes.size(), 1);
    const CaughtBox &box = catcher.boxes.first();
    QCOMPARE(box.caption, QStringLiteral("Quorvane"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(box.okOnly);
    // Shown while the window is still being built, before it is visible.
    QVERIFY2(box.visibleWindows.isEmpty(), qPrintable(box.visibleWindows.join(',')));
    // The engine's texts name the file and its line.
    QVERIFY2(box.text.contains(dir_.filePath("idapi32.cfg")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1Char('1')), qPrintable(box.text));
    // The construction went on: the window opens with an empty list.
    QVERIFY(form);
    // An empty list alone does not tell a failure from a configuration without aliases; the
    // inactive session on the next line does.
    QCOMPARE(form->lbalias->Items().Count(), 0);
    QVERIFY(!Session->Active());
}

void tst_MainWindow::tabOrder_data()
{
    // The index of the radio button that is checked while the focus travels. Only the checked one
    // is a Tab stop, so it changes which widget is expected.
    QTest::addColumn<int>("choice");
    QTest::newRow("with Text file") << 0;
    QTest::newRow("with Printer") << 1;
}

void tst_MainWindow::tabOrder()
{
    QFETCH(int, choice);
    TForm1 *form = Make(configWith({"DBDEMOS", "BCDEMOS"}));
    form->show();
    // Keyboard focus belongs to the active window, so being exposed is not enough for the tests
    // that send keys.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The focus starts on "&Analyse".
    QCOMPARE(QApplication::focusWidget(), form->bbPrint);
    if (choice == 1) {
        form->rg1->Button(1)->click();
        // Both loops below count their steps from this button, so it gets the focus back after the
        // choice has been changed.
        form->bbPrint->setFocus();
    }
    // The three stops form a ring: three Tabs end on bbPrint again, which is also where the
    // backward loop must start. bbClose and the unchecked radio button are left out.
    const QList<QWidget *> forward{form->rg1->Button(choice), form->lbalias, form->bbPrint};
    for (QWidget *expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    const QList<QWidget *> backward{form->lbalias, form->rg1->Button(choice), form->bbPrint};
    for (QWidget *expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

// analyses is the number of OnClick signals expected from bbPrint, and closed tells whether the
// form is hidden afterwards. With Alt the letters work from every control; without it they work
// from the button and the radio buttons, while the list keeps them for its own search.
void tst_MainWindow::accelerators_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("analyses");
    QTest::addColumn<bool>("closed");
    // The columns hold plain ints; accelerators() casts them back to Qt's key and modifier types.
    const int alt = Qt::AltModifier, none = Qt::NoModifier;
    for (const char *focus : {"bbPrint", "radio", "lbalias"}) {
        QTest::addRow("Alt+A from %s", focus) << focus << int(Qt::Key_A) << alt << 1 << false;
        QTest::addRow("Alt+C from %s", focus) << focus << int(Qt::Key_C) << alt << 0 << true;
    }
    QTest::newRow("A on the button") << "bbPrint" << int(Qt::Key_A) << none << 1 << false;
    QTest::newRow("C on the button") << "bbPrint" << int(Qt::Key_C) << none << 0 << true;
    QTest::newRow("A on a radio button") << "radio" << int(Qt::Key_A) << none << 1 << false;
    QTest::newRow("C on a radio button") << "radio" << int(Qt::Key_C) << none << 0 << true;
    QTest::newRow("A in the list goes to the list") << "lbalias" << int(Qt::Key_A) << none << 0 << false;
    QTest::newRow("C in the list goes to the list") << "lbalias" << int(Qt::Key_C) << none << 0 << false;
}

void tst_MainWindow::accelerators()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, analyses);
    QFETCH(bool, closed);
    // One name for each of the letters A, B and C, so a letter typed in the list has a line to
    // find.
    TForm1 *form = Make(configWith({"BCDEMOS", "CUSTOMERS", "ALPHA"}));
    QSignalSpy presses(form->bbPrint, &TBitBtn::OnClick);
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // "radio" is no object name but stands for the first radio button, which is the checked one in
    // a new form. Other names are looked up as they are.
    QWidget *target = focus == "radio" ? static_cast<QWidget *>(form->rg1->Button(0))
                                       : form->findChild<QWidget *>(focus);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Every way presses the button at once, with no animation to wait for.
    QCOMPARE(presses.count(), analyses);
    // The form is not the application's main form here: its close hides it.
    QCOMPARE(!form->isVisible(), closed);
    // Qt's animateClick() lets the button go after 100 ms, so a press made that way, or a second
    // one, would show up within this wait.
    QTest::qWait(150);
    QCOMPARE(presses.count(), analyses);
    if (focus == "lbalias" && modifiers == Qt::NoModifier)
        // Typed letters search the list, selecting nothing else.
        QCOMPARE(form->lbalias->currentIndex().data().toString().left(1), QString(QChar(key)));
}

// Enter and Space press bbPrint only when it has the focus: the form has no default button that
// would take Enter from the list or a radio button. Esc is expected to do nothing anywhere.
void tst_MainWindow::enterSpaceEsc_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("analyses");
    QTest::newRow("Enter on Analyse") << "bbPrint" << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter on Analyse") << "bbPrint" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Space on Analyse") << "bbPrint" << int(Qt::Key_Space) << 1;
    QTest::newRow("Enter in the list") << "lbalias" << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter on a radio button") << "radio" << int(Qt::Key_Return) << 0;
    QTest::newRow("Esc on Analyse") << "bbPrint" << int(Qt::Key_Escape) << 0;
    QTest::newRow("Esc in the list") << "lbalias" << int(Qt::Key_Escape) << 0;
    QTest::newRow("Esc on a radio button") << "radio" << int(Qt::Key_Escape) << 0;
}

void tst_MainWindow::enterSpaceEsc()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, analyses);
    TForm1 *form = Make(configWith({"DBDEMOS"}));
    QSignalSpy presses(form->bbPrint, &TBitBtn::OnClick);
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QWidget *target = focus == "radio" ? static_cast<QWidget *>(form->rg1->Button(0))
                                       : form->findChild<QWidget *>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(presses.count(), analyses);
    // Checked for every row, so no key closes the form and, on the next line, none changes the
    // choice of output.
    QVERIFY(form->isVisible());
    QCOMPARE(form->rg1->ItemIndex(), 0);
}

void tst_MainWindow::radioArrows()
{
    TForm1 *form = Make(configWith({"DBDEMOS"}));
    QSignalSpy presses(form->bbPrint, &TBitBtn::OnClick);
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->rg1->Button(0)->setFocus();
    QTest::keyClick(form->rg1->Button(0), Qt::Key_Right);
    QCOMPARE(form->rg1->ItemIndex(), 1);
    // An arrow key moves the focus together with the choice, and so the next key is sent to the
    // second button.
    QCOMPARE(QApplication::focusWidget(), form->rg1->Button(1));
    QTest::keyClick(form->rg1->Button(1), Qt::Key_Left);
    QCOMPARE(form->rg1->ItemIndex(), 0);
    // Picking the other item starts nothing.
    QCOMPARE(presses.count(), 0);
}

void tst_MainWindow::scaledAtAnotherDensity()
{
    // Must come before Make(), because the form takes its font and scale while it is being built.
    Screen->OverridePixelsPerInch(120);
    TForm1 *form = Make(configWith({"DBDEMOS"}));
    QFont designed(QStringLiteral("Arial"));
    designed.setPixelSize(11);
    QFont scaled(QStringLiteral("Arial"));
    // 8 * 120 / 72 = 13.3, so 13 pixels; at 96 pixels per inch it is 10.7, so 11.
    scaled.setPixelSize(13);  // 8 points at 120 pixels per inch
    QCOMPARE(form->font().pixelSize(), 13);
    // The form scales by the ratio of the two font heights, not by 120 / 96. Were the heights
    // equal, nothing would be scaled and the checks below would prove nothing, so that is ruled
    // out first.
    const int m = QFontMetrics(scaled).height(), d = QFontMetrics(designed).height();
    QVERIFY(m != d);
    QCOMPARE(form->ScaleNumerator(), m);
    QCOMPARE(form->ScaleDenominator(), d);
    // Multiplies before it divides and rounds to the nearest. If the heights were 15 and 13, s(37)
    // would be 555 / 13 = 42.7, so 43.
    auto s = [&](int v) { return MulDiv(v, m, d); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->size(), QSize(s(279), s(282)));
    // Each measure is rounded on its own, so the top is the difference of two scaled values and
    // not s(245). With the ratio 15 / 13 that is 325 - 43 = 282, whereas s(245) would be 283.
    QCOMPARE(form->Panel1->geometry(), QRect(0, s(282) - s(37), s(279), s(37)));
    QCOMPARE(form->bbPrint->geometry(), QRect(s(3), s(8), s(71), s(25)));
    QCOMPARE(form->bbClose->geometry(), QRect(s(205), s(8), s(71), s(25)));
    QCOMPARE(form->rg1->geometry(), QRect(s(76), s(1), s(126), s(31)));
    QCOMPARE(form->TextHeight(), s(14));
    QCOMPARE(form->lbalias->ItemHeight(), s(14));
    QCOMPARE(form->lbalias->pos(), QPoint(s(14), s(24)));
    QCOMPARE(form->lbalias->width(), s(251));
    // The list still shows whole lines only.
    QCOMPARE((form->lbalias->height() - 4) % form->lbalias->ItemHeight(), 0);
    QVERIFY(form->lbalias->height() <= s(214));
}

void tst_MainWindow::maximisedStart()
{
    // Make() is not used here since it builds the form directly; this one has to come from
    // CreateForm() to become the application's main form.
    qputenv("IDAPI32_CFG", QFile::encodeName(dir_.filePath("idapi32.cfg")));
    QFile file(dir_.filePath("idapi32.cfg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(configWith({"DBDEMOS"}));
    file.close();
    InitDBTables();
    // Set before the form is created and shown by Run(), and removed after it. The checks below
    // expect this value to open the main form maximised.
    qputenv("VCL_SHOW_COMMAND", "3");
    Application->CreateForm(Form1);
    // Hands the form to cleanup(), which deletes it like any other.
    form_ = Form1;
    QCOMPARE(Application->MainForm(), Form1);
    // One turn of the loop: the quit message is already waiting.
    Application->Terminate();
    Application->Run();
    qunsetenv("VCL_SHOW_COMMAND");
    QVERIFY(Application->Terminated());
    QVERIFY(Form1->isVisible());
    // The window system may apply the new state and size some time after Run() has returned, so
    // these checks wait for them.
    QTRY_VERIFY(Form1->windowState() & Qt::WindowMaximized);
    // A maximised window fills the area left by task bars, unlike the centring in window(), which
    // uses the whole screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE(Form1->frameGeometry().width(), area.width());
    const QSize client = Form1->size();
    // The bar spans the bottom; everything else keeps its place and size.
    QTRY_COMPARE(Form1->Panel1->geometry(), QRect(0, client.height() - 37, client.width(), 37));
    QCOMPARE(Form1->bbPrint->geometry(), QRect(3, 8, 71, 25));
    QCOMPARE(Form1->rg1->geometry(), QRect(76, 1, 126, 31));
    QCOMPARE(Form1->bbClose->geometry(), QRect(205, 8, 71, 25));
    QCOMPARE(Form1->lbalias->geometry(), QRect(14, 24, 251, 214));
    QCOMPARE(Form1->RzLabel1->pos(), QPoint(14, 6));
    // Still no maximise or minimise box to restore it with.
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
}

VCL_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"

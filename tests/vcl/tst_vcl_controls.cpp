// The class library's controls: list box, radio group, bitmap button, panel.
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "vcl.h"
#include "vcl_test_main.h"

namespace {

// Drives the library's controls through their public calls and through simulated keys and clicks,
// then compares what the control reports with what the Qt view or widget beneath it holds. Each
// test builds its own controls, on their own or inside a Host form, so widget state does not pass
// from one test to the next. The line capacity of list boxes is different: a free function sets
// it, so the test that lowers it has to restore it. Expected pixel positions count on a text
// height of 14.
QStringList lines(const TStrings &strings)
{
    QStringList result;
    for (int i = 0; i < strings.Count(); ++i)
        result << AnsiToQString(strings[i]);
    return result;
}

// Turns a test row's text into the form the list takes, the opposite direction to lines(), so a
// row can be compared after a round trip.
AnsiString ansi(const QString &s)
{
    return QStringToAnsi(s);
}

// A form laid out at the design density: text height 14.
class Host : public TForm {
public:
    Host() : TForm(nullptr) { resize(300, 200); }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the slot named before the suffix, which then runs once for each row.
class tst_VclControls : public QObject {
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
    void sortedInsertion_data();
    void sortedInsertion();
    void sortedAddAnswersPlace();
    void unsortedKeepsOrder();
    void sortingLinesAlreadyHeld();
    void nothingSelectedAfterFilling();
    void itemIndex();
    void itemIndexAlreadySelectedLeftAlone();
    void refusedLine();
    void updateBracket();
    void integralHeight_data();
    void integralHeight();
    void scrollBarOnlyWhenNeeded_data();
    void scrollBarOnlyWhenNeeded();
    void radioGroupLayout_data();
    void radioGroupLayout();
    void radioGroupArrows();
    void radioGroupTabStops();
    void bitBtnGlyphLayout();
    void bitBtnTransparentPixel();
    void bitBtnCloseKind();
    void bitBtnEnterAndSpace_data();
    void bitBtnEnterAndSpace();
    void panelAlignBottom();
};

void tst_VclControls::compare_data()
{
    // Windows-1252 bytes, as the list holds them.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("equal") << QByteArray("abc") << QByteArray("abc") << 0;
    QTest::newRow("case ignored") << QByteArray("ABC") << QByteArray("abc") << 0;
    QTest::newRow("accented capitals folded") << QByteArray("ÉTÉ") << QByteArray("été") << 0;
    // This pair needs a real case table: in Windows-1252 the two ligatures are 0x8C and 0x9C, 0x10
    // apart, while É and é (0xC9 and 0xE9) are 0x20 apart like the plain letters.
    QTest::newRow("ligature capitals folded") << QByteArray("ŒUVRE") << QByteArray("œuvre") << 0;
    QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("abc") << -1;
    QTest::newRow("digits before letters") << QByteArray("9") << QByteArray("a") << -1;
    // Shows which way case is folded. The underscore is 0x5F, between Z (0x5A) and z (0x7A), so it
    // comes first when capitals become small letters and would come last if they were left alone
    // or folded upwards.
    QTest::newRow("underscore before folded capitals") << QByteArray("_x") << QByteArray("Zx") << -1;
    // The order is by character code and not by dictionary: é is 0xE9 and z is 0x7A, so éclair
    // follows zeta.
    QTest::newRow("accented letter after z") << QByteArray("éclair") << QByteArray("zeta") << 1;
}

void tst_VclControls::compare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    const int r = CompareListBoxText(a.toStdString(), b.toStdString());
    // Reduces the answer to -1, 0 or 1, because the size of a nonzero result is not part of what
    // is tested.
    QCOMPARE((r > 0) - (r < 0), sign);
    const int back = CompareListBoxText(b.toStdString(), a.toStdString());
    // Swapping the arguments must turn the sign round, or sorted insertion would depend on which
    // line happened to arrive first.
    QCOMPARE((back > 0) - (back < 0), -sign);
}

void tst_VclControls::sortedInsertion_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("engine order not kept") << QStringList{"IBLOCAL", "DBDEMOS", "BCDEMOS"}
                                           << QStringList{"BCDEMOS", "DBDEMOS", "IBLOCAL"};
    QTest::newRow("case ignored") << QStringList{"beta", "Alpha", "gamma"} << QStringList{"Alpha", "beta", "gamma"};
    // The three compare as equal, so each new one goes behind those already there. Placing it in
    // front would give Abc, ABC, abc.
    QTest::newRow("equals keep their arrival order") << QStringList{"abc", "ABC", "Abc"}
                                                     << QStringList{"abc", "ABC", "Abc"};
    QTest::newRow("accented names after z") << QStringList{"zeta", AnsiToQString("éclair"), "eagle"}
                                            << QStringList{"eagle", "zeta", AnsiToQString("éclair")};
    QTest::newRow("duplicates kept") << QStringList{"b", "a", "b"} << QStringList{"a", "b", "b"};
    QTest::newRow("empty name first") << QStringList{"a", ""} << QStringList{"", "a"};
}

void tst_VclControls::sortedInsertion()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    TListBox box;
    // Sorting is on before the first line arrives, so every Add has to find its own place. Sorting
    // lines that are already held is tested separately.
    box.SetSorted(true);
    for (const QString &s : added)
        box.Items().Add(ansi(s));
    QCOMPARE(lines(box.Items()), shown);
    // The view shows the control's own lines.
    QCOMPARE(box.model()->rowCount(), shown.size());
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(box.model()->index(i, 0).data().toString(), shown.at(i));
}

void tst_VclControls::sortedAddAnswersPlace()
{
    TListBox box;
    box.SetSorted(true);
    // Add answers the index where the line landed. With m held, a goes to 0 and pushes m to 1, z
    // lands at 2, and n then takes 2 between m and z.
    QCOMPARE(box.Items().Add("m"), 0);
    QCOMPARE(box.Items().Add("a"), 0);
    QCOMPARE(box.Items().Add("z"), 2);
    QCOMPARE(box.Items().Add("n"), 2);
    // Insert on a sorted list also goes to the sorted place.
    box.Items().Insert(0, "y");
    QCOMPARE(lines(box.Items()), QStringList({"a", "m", "n", "y", "z"}));
}

void tst_VclControls::unsortedKeepsOrder()
{
    TListBox box;
    box.Items().Add("b");
    box.Items().Add("a");
    box.Items().Insert(1, "c");
    QCOMPARE(lines(box.Items()), QStringList({"b", "c", "a"}));
    box.Items().Delete(0);
    QCOMPARE(lines(box.Items()), QStringList({"c", "a"}));
    // Two lines are left, at indexes 0 and 1. Reading at 2 is one past the last, and inserting at
    // 3 would leave a gap, so both must throw.
    QVERIFY_THROWS_EXCEPTION(EStringListError, box.Items().Get(2));
    QVERIFY_THROWS_EXCEPTION(EStringListError, box.Items().Insert(3, "x"));
}

void tst_VclControls::sortingLinesAlreadyHeld()
{
    TListBox box;
    for (const char *s : {"c", "A", "b"})
        box.Items().Add(s);
    // Switching sorting on must reorder the lines at once, without waiting for the next Add.
    box.SetSorted(true);
    QCOMPARE(lines(box.Items()), QStringList({"A", "b", "c"}));
}

void tst_VclControls::nothingSelectedAfterFilling()
{
    TListBox box;
    box.SetSorted(true);
    // The box is on the screen while it is filled, so the view has its chance to make the first
    // line current by itself, which must not show as a selection.
    box.show();
    box.Items().BeginUpdate();
    for (int i = 0; i < 30; ++i)
        box.Items().Add("alias" + std::to_string(i));
    box.Items().EndUpdate();
    QCOMPARE(box.ItemIndex(), -1);
    // The control's index and the view's selection model are checked separately, since the user
    // sees the second and the program asks for the first.
    QVERIFY(box.selectionModel()->selectedIndexes().isEmpty());
}

void tst_VclControls::itemIndex()
{
    TListBox box;
    box.SetItemHeight(14);
    box.resize(100, 4 + 3 * 14);
    for (int i = 0; i < 20; ++i)
        box.Items().Add("line" + std::to_string(i));
    box.show();
    box.SetItemIndex(15);
    QCOMPARE(box.ItemIndex(), 15);
    QCOMPARE(box.selectionModel()->selectedRows().value(0).row(), 15);
    // Scrolled into view.
    QVERIFY(box.viewport()->rect().intersects(box.visualRect(box.model()->index(15, 0))));
    // A line inserted before the selection keeps the same line selected.
    box.Items().Insert(0, "first");
    QCOMPARE(box.ItemIndex(), 16);
    // A click selects as the user sees it.
    box.SetItemIndex(0);
    box.scrollToTop();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.visualRect(box.model()->index(2, 0)).center());
    QCOMPARE(box.ItemIndex(), 2);
    box.SetItemIndex(-1);
    QCOMPARE(box.ItemIndex(), -1);
    QVERIFY(box.selectionModel()->selectedIndexes().isEmpty());
    // There are 21 lines by now, so 99 is past the end. It must be taken without an exception and
    // leave nothing selected.
    box.SetItemIndex(99);
    QCOMPARE(box.ItemIndex(), -1);
}

void tst_VclControls::itemIndexAlreadySelectedLeftAlone()
{
    TListBox box;
    for (const char *s : {"a", "b", "c"})
        box.Items().Add(s);
    box.SetItemIndex(1);
    QSignalSpy changes(box.selectionModel(), &QItemSelectionModel::selectionChanged);
    box.SetItemIndex(1);
    QCOMPARE(changes.count(), 0);
    box.SetItemIndex(2);
    QCOMPARE(changes.count(), 1);
}

void tst_VclControls::refusedLine()
{
    TListBox box;
    box.SetSorted(true);
    // With room for three lines, d, c and b go in and a is the one refused. Those three must stay,
    // in sorted order, in the list and in the view alike.
    SetListBoxCapacity(3);
    box.Items().BeginUpdate();
    bool refused = false;
    try {
        for (const char *s : {"d", "c", "b", "a"})
            box.Items().Add(s);
    } catch (const EOutOfResources &e) {
        refused = true;
        QCOMPARE(e.Message, AnsiString("Impossible d'insérer une ligne"));
    }
    // The exception left the loop with the update bracket still open, so it is closed here, after
    // the catch.
    box.Items().EndUpdate();
    // Zero lifts the limit again. This comes before the remaining checks because a failed one
    // returns from the test, and the limit would then apply to the list boxes of later tests.
    SetListBoxCapacity(0);
    QVERIFY(refused);
    QCOMPARE(lines(box.Items()), QStringList({"b", "c", "d"}));
    QCOMPARE(box.model()->rowCount(), 3);
}

void tst_VclControls::updateBracket()
{
    TListBox box;
    box.show();
    box.Items().BeginUpdate();
    box.Items().BeginUpdate();
    QVERIFY(!box.updatesEnabled());
    box.Items().Add("x");
    box.Items().EndUpdate();
    // The brackets nest: the first EndUpdate takes off one level, and painting stays off until the
    // outermost bracket is closed.
    QVERIFY(!box.updatesEnabled());
    box.Items().EndUpdate();
    QVERIFY(box.updatesEnabled());
    QCOMPARE(box.model()->rowCount(), 1);
}

void tst_VclControls::integralHeight_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("given");
    // A fitting height is 14 for each whole line plus 4 for the frame. 214 is 15 * 14 + 4; 220
    // leaves 6 pixels over and falls back to 214; 213 holds 14 lines, which is 200; 5 is raised to
    // one line, 18.
    QTest::newRow("exactly 15 lines") << 214 << 214;
    QTest::newRow("part of a line dropped") << 220 << 214;
    QTest::newRow("one short of 15 lines") << 213 << 200;
    QTest::newRow("never below one line") << 5 << 18;
}

void tst_VclControls::integralHeight()
{
    QFETCH(int, asked);
    QFETCH(int, given);
    TListBox box;
    box.SetItemHeight(14);
    box.SetIntegralHeight(true);
    // Shown before it is resized, because Qt holds back the resize event of a hidden widget until
    // it is shown, and the height would not yet be adjusted when compared.
    box.show();
    box.resize(251, asked);
    QCOMPARE(box.height(), given);
    QCOMPARE(box.frameWidth(), 2);
}

void tst_VclControls::scrollBarOnlyWhenNeeded_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("15 lines fit") << 15 << false;
    QTest::newRow("16 lines scroll") << 16 << true;
}

void tst_VclControls::scrollBarOnlyWhenNeeded()
{
    QFETCH(int, count);
    QFETCH(bool, scrollBar);
    Host host;
    auto *box = new TListBox(&host);
    box->setGeometry(14, 24, 251, 214);
    box->SetItemHeight(14);
    box->SetIntegralHeight(true);
    box->Items().BeginUpdate();
    for (int i = 0; i < count; ++i)
        box->Items().Add("alias" + std::to_string(i));
    box->Items().EndUpdate();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The height of 214 holds 15 lines in both rows, so the sixteenth is the first that needs the
    // bar.
    QCOMPARE(box->VisibleLines(), 15);
    // Polled, as the view may lay out its scroll bars in a later turn of the event loop.
    QTRY_COMPARE(box->verticalScrollBar()->isVisible(), scrollBar);
    QVERIFY(!box->horizontalScrollBar()->isVisible());
}

void tst_VclControls::radioGroupLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("items");
    QTest::addColumn<QList<QRect>>("rects");
    // In these rows 10 pixels come off the width and 19 off the height before the cells are shared
    // out. Here (126 - 10) / 2 gives 58 and 31 - 19 gives 12. In the last row 60 - 19 is 41, three
    // rows take 13 each, and half of the 2 spare pixels moves the top from 15 to 16.
    QTest::newRow("the main window's group") << QSize(126, 31) << 2 << 2
                                             << QList<QRect>{QRect(8, 15, 58, 12), QRect(66, 15, 58, 12)};
    QTest::newRow("wider and taller") << QSize(210, 41) << 2 << 2
                                      << QList<QRect>{QRect(8, 15, 100, 22), QRect(108, 15, 100, 22)};
    QTest::newRow("one column, three rows, spare pixels split")
        << QSize(100, 60) << 1 << 3 << QList<QRect>{QRect(8, 16, 90, 13), QRect(8, 29, 90, 13), QRect(8, 42, 90, 13)};
}

void tst_VclControls::radioGroupLayout()
{
    QFETCH(QSize, size);
    QFETCH(int, columns);
    QFETCH(int, items);
    QFETCH(QList<QRect>, rects);
    Host host;
    auto *group = new TRadioGroup(&host);
    group->setGeometry(QRect(QPoint(76, 1), size));
    group->SetColumns(columns);
    QStringList names;
    for (int i = 0; i < items; ++i)
        names << QStringLiteral("item %1").arg(i);
    group->SetItemList(names);
    // A font of another height is reported here, before it can show up as puzzling differences in
    // the rectangles.
    QCOMPARE(group->TextHeight(), 14);
    for (int i = 0; i < items; ++i)
        QCOMPARE(group->Button(i)->geometry(), rects.at(i));
}

void tst_VclControls::radioGroupArrows()
{
    Host host;
    auto *group = new TRadioGroup(&host);
    group->setGeometry(76, 1, 126, 31);
    group->SetColumns(2);
    group->SetItemList({"Text file", "Printer"});
    group->SetItemIndex(0);
    host.show();
    // Without an active window QApplication::focusWidget() is null, and the keys below would have
    // no receiver.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    group->Button(0)->setFocus();
    const struct {
        Qt::Key key;
        int index;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 0}, {Qt::Key_Left, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}};
    for (const auto &step : steps) {
        // Sent to whichever widget has the focus, so the next key works because the last one moved
        // the focus along with the choice.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        QCOMPARE(group->ItemIndex(), step.index);
        QCOMPARE(QApplication::focusWidget(), group->Button(step.index));
        QVERIFY(group->Button(step.index)->isChecked());
        QVERIFY(!group->Button(1 - step.index)->isChecked());
    }
}

void tst_VclControls::radioGroupTabStops()
{
    TRadioGroup group;
    group.SetItemList({"Text file", "Printer"});
    group.SetItemIndex(0);
    // The chosen button alone is a Tab stop, so Tab enters the group there. The stop has to move
    // whenever the choice does, and the other button still takes focus from a click.
    QCOMPARE(group.Button(0)->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(group.Button(1)->focusPolicy(), Qt::ClickFocus);
    group.Button(1)->click();
    QCOMPARE(group.ItemIndex(), 1);
    QCOMPARE(group.Button(0)->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(group.Button(1)->focusPolicy(), Qt::StrongFocus);
    // A click on the button that is on leaves it on.
    group.Button(1)->click();
    QCOMPARE(group.ItemIndex(), 1);
    QVERIFY(group.Button(1)->isChecked());
    // An index of -1 is the way to turn both buttons off, which the repeated click above does not
    // do.
    group.SetItemIndex(-1);
    QVERIFY(!group.Button(0)->isChecked() && !group.Button(1)->isChecked());
}

void tst_VclControls::bitBtnGlyphLayout()
{
    TBitBtn button;
    button.resize(71, 25);
    button.setText("&Analyse");
    QPixmap glyph(16, 16);
    glyph.fill(Qt::red);
    button.SetGlyph(glyph);
    const QRect g = button.GlyphRect();
    const QRect c = button.CaptionRect();
    // QRect::right() is the last column inside the rectangle, so 1 is added to reach the first
    // column beyond it. The same holds for the right margin below.
    QCOMPARE(g.size(), QSize(16, 16));
    // Picture left of the caption, four pixels apart, the pair centred.
    QCOMPARE(c.left() - (g.right() + 1), TBitBtn::Spacing);
    const int left = g.left(), right = 71 - (c.right() + 1);
    // The margins may differ by one pixel when the spare width is odd.
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    QCOMPARE(g.top(), (25 - 16) / 2);
    QVERIFY(!button.autoDefault());
    QVERIFY(!button.isDefault());
}

void tst_VclControls::bitBtnTransparentPixel()
{
    // This format has no alpha channel, so any transparency found in the drawn glyph was put there
    // by the button. Both grey corners must be cleared and the blue pixel kept.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    image.setPixel(1, 1, qRgb(0, 0, 0xFF));
    TBitBtn button;
    button.SetGlyph(QPixmap::fromImage(image));
    const QImage drawn = button.DrawnGlyph().toImage();
    QCOMPARE(qAlpha(drawn.pixel(0, 3)), 0);
    QCOMPARE(qAlpha(drawn.pixel(3, 0)), 0);
    QCOMPARE(drawn.pixel(1, 1), qRgb(0, 0, 0xFF));
    // The close kind has its standard picture, also with its grey cleared.
    TBitBtn close;
    close.SetKind(TBitBtn::bkClose);
    QCOMPARE(close.DrawnGlyph().size(), QSize(16, 16));
    QCOMPARE(qAlpha(close.DrawnGlyph().toImage().pixel(0, 15)), 0);
}

void tst_VclControls::bitBtnCloseKind()
{
    Host form;
    auto *close = new TBitBtn(&form);
    close->SetKind(TBitBtn::bkClose);
    close->setText("&Close");
    QSignalSpy clicks(close, &TBitBtn::OnClick);
    form.show();
    // Makes sure that the form really was open, or the check after the click would prove nothing.
    QVERIFY(form.isVisible());
    close->click();
    // A form that is not the main form simply closes; no click handler runs.
    QVERIFY(!form.isVisible());
    QCOMPARE(clicks.count(), 0);
}

void tst_VclControls::bitBtnEnterAndSpace_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void tst_VclControls::bitBtnEnterAndSpace()
{
    QFETCH(int, key);
    Host form;
    auto *button = new TBitBtn(&form);
    button->setText("&Analyse");
    QSignalSpy clicks(button, &TBitBtn::OnClick);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    button->setFocus();
    // One press and one release. The count of 1 also rules out a button that answers to both.
    QTest::keyClick(button, Qt::Key(key));
    QCOMPARE(clicks.count(), 1);
    // The signal carries the button itself as its first argument, so a handler can tell who sent
    // it.
    QCOMPARE(clicks.at(0).at(0).value<QObject *>(), button);
}

void tst_VclControls::panelAlignBottom()
{
    Host form;
    form.resize(279, 282);
    auto *panel = new TPanel(&form);
    panel->setGeometry(10, 10, 50, 37);
    panel->SetAlign(TPanel::alBottom);
    // The panel keeps its height of 37 and gives up its left, top and width: 282 - 37 puts it at
    // 245, across all 279 pixels. This holds before the form is shown.
    QCOMPARE(panel->geometry(), QRect(0, 245, 279, 37));
    form.show();
    form.resize(500, 400);
    // After the resize the top is 400 - 37 = 363. Polled, because the new size may arrive through
    // the event loop.
    QTRY_COMPARE(panel->geometry(), QRect(0, 363, 500, 37));
}

VCL_TEST_MAIN(tst_VclControls)
#include "tst_vcl_controls.moc"

// The report form's pages, read from the laid-out page list.
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "QuickRpt.h"
#include "qr_private.h"
#include "vcl_test_main.h"
#include "Unit2.h"

#include <algorithm>

// Checks the report form's output as data and as pixels. A form is filled with memo lines and laid
// out into pages of draw items, and those items are checked for position, text and page breaks.
// The same pages, along with hand-built ones, go through the page file writer and reader to pin
// down which are accepted and which refused. The last tests compare text widths summed from byte
// strings with widths from shaping, and painted glyphs with Qt's own drawing. Test functions share
// no state: each builds its own form or pages. TQRFont is declared a metatype so that test data
// rows can carry it.
Q_DECLARE_METATYPE(TQRFont)

namespace {

constexpr double kTol = 0.05;  // mm; font metrics enter most positions

// Draw items and pages are measured in tenths of a millimetre, so a page width of 2100 reads as
// 210.0 mm.
double mm(double tenths) { return tenths / 10.0; }

// The pointers refer into the Items of the page that was sorted, so that page must outlive this
// struct and its item list must not change meanwhile.
struct PageParts {
    std::vector<const TQRDrawItem *> memo, title, number, notice, rules;
};

// Items carry no role, so it is worked out from kind and font, and the order of the tests matters.
// Rules go first, then the memo by its typeface, then the title as the bold item among the rest.
// What is left is the page number if it starts with "Page # ", or else the notice. A change to the
// form's fonts can therefore move items into the wrong list.
PageParts Parts(const TQRPage &page)
{
    PageParts p;
    for (const TQRDrawItem &item : page.Items) {
        if (item.Kind == TQRItemKind::Rule)
            p.rules.push_back(&item);
        else if (item.Font.Name == "Courier New")
            p.memo.push_back(&item);
        else if (item.Font.Bold)
            p.title.push_back(&item);
        else if (item.Text.rfind("Page # ", 0) == 0)
            p.number.push_back(&item);
        else
            p.notice.push_back(&item);
    }
    return p;
}

// Each entry is shorter than the 82 characters that fit the memo, so the five entries print as
// five lines. The last is a lone no-break space, the report's separator line.
const AnsiString kHeader[5] = {
    "KORVI - TARNEL 32 --- Quorvane for BDE 5 (32b)",
    "Version 1.0",
    AnsiString(75, '-'),
    "Printed on: 12/19/2026 1:26:38 AM",
    "\xA0",
};

// Goes through the form's own string list, as a caller of the form would, and leaves the layout to
// GeneratePages. An empty vector gives a form with an empty memo.
std::unique_ptr<TForm2> MakeForm(const std::vector<AnsiString> &lines)
{
    auto form = std::make_unique<TForm2>(Application);
    TStringList list;
    for (const AnsiString &line : lines)
        list.Add(line);
    form->QRMemo1->Lines->Assign(list);
    return form;
}

// The longest line used here, "        PARAM800=value 800", has 26 characters and never wraps, so
// one input line is one printed line and page contents can be compared with the input directly.
std::vector<AnsiString> Numbered(int count)
{
    std::vector<AnsiString> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back("        PARAM" + std::to_string(i) + "=value " + std::to_string(i));
    return lines;
}

// A page of the pack's size holding one text run.
TQRPage OneRunPage(const AnsiString &text = "x", double points = 10)
{
    TQRPage page;
    page.Number = 1;
    TQRDrawItem item;
    item.Left = 100;
    item.Top = 100;
    item.Width = 10;
    item.Height = 40;
    item.Ascent = 30;
    item.Font.Size = points;
    item.Text = text;
    page.Items.push_back(item);
    return page;
}

// Runs of n characters each, one a line, down the page.
TQRPage RunsPage(int runs, int n)
{
    TQRPage page = OneRunPage(AnsiString(static_cast<std::size_t>(n), 'x'));
    page.Items.front().Top = 0;
    while (static_cast<int>(page.Items.size()) < runs) {
        TQRDrawItem next = page.Items.back();
        next.Top += 20;
        page.Items.push_back(next);
    }
    return page;
}

// Writes the pages with an empty title and reads the result back. The pages read are handed over
// even when reading fails, so look at the return value first.
bool ReadsBack(const std::vector<TQRPage> &pages, std::vector<TQRPage> *read = nullptr)
{
    AnsiString title, error;
    std::vector<TQRPage> got;
    const bool ok = ReadPageFile(WritePageFile("", pages), title, got, error);
    if (read)
        *read = std::move(got);
    return ok;
}

// The fonts the report form prints with.
const std::pair<const char *, TQRFont> kReportFonts[] = {
    {"title", TQRFont{"Arial", 12, true, -16}},
    {"page number", TQRFont{"Arial", 10, false, -13}},
    {"notice", TQRFont{"Arial", 8, false, -11}},
    {"memo", TQRFont{"Courier New", 10, false, -13}},
};

// The 223 byte values from 0x20 to 0xFF without 0x7F. Control characters are left out because they
// are measured by shaping and have test rows of their own.
QByteArray PrintableCharacters()
{
    QByteArray all;
    // The counter is an int because a char could not reach 0x100 and the loop would not end.
    for (int c = 0x20; c < 0x100; ++c)
        if (c != 0x7F)
            all += char(c);
    return all;
}

// Ink of an image: its bounding box and how much of it there is.
struct Ink {
    QRect box;
    double amount = 0;
};
// The box takes in only pixels darker than 64 of 255, so faint antialiased fringes do not widen
// it, while the amount adds up every pixel's darkness, fringes included. A pixel of grey 190
// counts as 65 and extends the box; one of grey 200 counts as 55 and adds to the amount alone. An
// image without ink keeps an empty box.
Ink InkOf(const QImage &image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int dark = 255 - qGray(image.pixel(x, y));
            if (dark > 64)
                ink.box |= QRect(x, y, 1, 1);
            ink.amount += dark;
        }
    return ink;
}

// The memo's line height in tenths of a millimetre, taken from the first memo line of page one. A
// first page that has items but no memo line makes at(0) throw.
double LineHeight(const std::vector<TQRPage> &pages) { return pages.at(0).Items.empty() ? 0 : Parts(pages[0]).memo.at(0)->Height; }

} // namespace

// QtTest runs these slots in the order declared and calls the slot with the _data suffix first to
// fill the rows of its namesake. A test not listed here as a slot does not run.
class tst_Pages : public QObject {
    Q_OBJECT
private slots:
    void fontsResolveToLiberation_data();
    void fontsResolveToLiberation();
    void headerLinesAloneMakeOnePage();
    void emptyMemoStillPrintsTitleAndFooter();
    void longReportFlowsOverPages();
    void wrapping_data();
    void wrapping();
    void multiDigitPageNumberFlushRight();
    void separatorLineTakesFullHeight();
    void landscapeWidensTheBands();
    void formHoldsItsLayout();
    void renderPagesToPng();
    void pageFileKeepsThePacksPages_data();
    void pageFileKeepsThePacksPages();
    void pageFileAtTheLimits_data();
    void pageFileAtTheLimits();
    void pageFilePastTheLimits_data();
    void pageFilePastTheLimits();
    void pageFileDropsBlanksAtARunsEnd();
    void fuzzSeeds_data();
    void fuzzSeeds();
    void widthsAsShapingGivesThem_data();
    void widthsAsShapingGivesThem();
    void everyPairAsShapingGivesIt_data();
    void everyPairAsShapingGivesIt();
    void kerningPairsAsShapingGivesThem();
    void textDrawnWhereShapingDrawsIt_data();
    void textDrawnWhereShapingDrawsIt();
    void pageOfMuchTextDrawsEveryLine();
};

void tst_Pages::fontsResolveToLiberation_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("Arial") << "Arial" << "Liberation Sans";
    QTest::newRow("Courier New") << "Courier New" << "Liberation Mono";
}

void tst_Pages::fontsResolveToLiberation()
{
    QFETCH(QString, family);
    QFETCH(QString, resolved);
    auto form = MakeForm({});  // installs the substitutes if fontconfig lacks them
    QCOMPARE(QFontInfo(QFont(family)).family(), resolved);
}

// Five short lines leave one page, on which every printed part can be checked against the form's
// measurements. Expected positions add the 10 mm page margin to the offsets of band and control.
void tst_Pages::headerLinesAloneMakeOnePage()
{
    auto form = MakeForm(std::vector<AnsiString>(std::begin(kHeader), std::end(kHeader)));
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    QCOMPARE(pages.size(), std::size_t(1));
    const TQRPage &page = pages[0];
    QCOMPARE(page.Number, 1);
    QCOMPARE(mm(page.Width), 210.0);
    QCOMPARE(mm(page.Height), 297.0);
    const PageParts p = Parts(page);

    // Title: centred on the band, 1.587 mm below the top margin.
    QCOMPARE(p.title.size(), std::size_t(1));
    const TQRDrawItem &title = *p.title[0];
    QCOMPARE(title.Text, kHeader[0]);
    QCOMPARE(title.Font.Name, AnsiString("Arial"));
    QCOMPARE(title.Font.Size, 12.0);
    QVERIFY(qAbs(mm(title.Top) - (10 + 1.587)) < kTol);
    // The middle of the text must fall on the middle of the band, at 10 + 189.971 / 2 = 104.986
    // mm.
    QVERIFY(qAbs(mm(title.Left + title.Width / 2) - (10 + 189.971 / 2)) < kTol);

    // Memo lines: 10.583 mm into the band, first 0.529 mm below the title band.
    QCOMPARE(p.memo.size(), std::size_t(5));
    const double lh = p.memo[0]->Height;
    QVERIFY(mm(lh) > 3.5 && mm(lh) < 4.6);  // Courier New 10 pt cell height
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(p.memo[i]->Text, kHeader[i]);
        QVERIFY(qAbs(mm(p.memo[i]->Left) - (10 + 10.583)) < 0.001);
        // Lines follow each other at exactly one line height: the first top is at 20.054 mm, the
        // fifth four line heights below it.
        QVERIFY(qAbs(mm(p.memo[i]->Top) - (10 + 9.525 + 0.529 + i * mm(lh))) < 0.001);
        QCOMPARE(p.memo[i]->Font.Size, 10.0);
    }

    // Footer: bottom edge on the bottom margin, rule along its top.
    const double footerTop = 297 - 10 - 6.085;
    QCOMPARE(p.rules.size(), std::size_t(1));
    QVERIFY(qAbs(mm(p.rules[0]->Top) - footerTop) < 0.001);
    QVERIFY(qAbs(mm(p.rules[0]->Left) - 10) < 0.001);
    QVERIFY(qAbs(mm(p.rules[0]->Width) - 189.971) < 0.001);
    // The rule is one point thick, 25.4 / 72 = 0.353 mm.
    QVERIFY(qAbs(mm(p.rules[0]->Height) - 25.4 / 72) < 0.001);
    QCOMPARE(p.number.size(), std::size_t(1));
    QCOMPARE(p.number[0]->Text, AnsiString("Page # 1"));
    QVERIFY(qAbs(mm(p.number[0]->Top) - (footerTop + 0.529)) < 0.001);
    // The number is aligned by its right edge, at 199.971 mm, so its left edge depends on the
    // measured text width and gets the wider tolerance.
    QVERIFY(qAbs(mm(p.number[0]->Left + p.number[0]->Width) - (10 + 189.971)) < kTol);
    QCOMPARE(p.notice.size(), std::size_t(1));
    QCOMPARE(p.notice[0]->Font.Size, 8.0);
    QVERIFY(qAbs(mm(p.notice[0]->Left) - 10) < 0.001);
    QVERIFY(qAbs(mm(p.notice[0]->Top) - (footerTop + 1.058)) < 0.001);
    QVERIFY(!p.notice[0]->Text.empty());
}

// A memo without lines still yields a page, and no memo item appears on it, not even an empty one.
void tst_Pages::emptyMemoStillPrintsTitleAndFooter()
{
    auto form = MakeForm({});
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    QCOMPARE(pages.size(), std::size_t(1));
    const PageParts p = Parts(pages[0]);
    QCOMPARE(p.title.size(), std::size_t(1));
    QCOMPARE(p.memo.size(), std::size_t(0));
    QCOMPARE(p.number.size(), std::size_t(1));
}

// Follows 300 unwrapped lines over the page breaks. At about 4 mm a line and some 270 mm between
// top margin and footer, a page takes fewer than 80 lines, hence at least four pages.
void tst_Pages::longReportFlowsOverPages()
{
    const std::vector<AnsiString> lines = Numbered(300);
    auto form = MakeForm(lines);
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    QVERIFY(pages.size() >= 4);
    const double lh = LineHeight(pages);
    const double footerTop = 297 - 10 - 6.085;
    std::vector<AnsiString> printed;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        const PageParts p = Parts(pages[n]);
        QCOMPARE(pages[n].Number, int(n + 1));
        QCOMPARE(p.title.size(), std::size_t(n == 0 ? 1 : 0));
        QVERIFY(!p.memo.empty());
        // The title band is printed on the first page alone, so its memo starts at 20.054 mm and
        // that of later pages at 10.529 mm.
        const double firstTop = n == 0 ? 10 + 9.525 + 0.529 : 10 + 0.529;
        QVERIFY2(qAbs(mm(p.memo.front()->Top) - firstTop) < 0.001, qPrintable(QString::number(n + 1)));
        for (std::size_t i = 0; i < p.memo.size(); ++i) {
            QVERIFY(qAbs(p.memo[i]->Top - p.memo.front()->Top - double(i) * lh) < 1e-6);
            printed.push_back(p.memo[i]->Text);
        }
        // The grown band (its memo plus the room below it) ends above the footer.
        const double bandBottom = mm(p.memo.back()->Top + lh) + (6.085 - 0.529 - 4.498);
        QVERIFY(bandBottom <= footerTop + 1e-6);
        // One more line would have run into the footer. The last page is exempt, as the text may
        // end anywhere on it.
        if (n + 1 < pages.size())
            QVERIFY(bandBottom + mm(lh) > footerTop);  // no room was wasted
        QCOMPARE(p.number.size(), std::size_t(1));
        QCOMPARE(p.number[0]->Text, "Page # " + std::to_string(n + 1));
        QCOMPARE(p.rules.size(), std::size_t(1));
    }
    QCOMPARE(printed, lines);  // every line once, in order, none split
}

// At 10 points a Courier New character is 6 points or 2.117 mm wide, so 82 of them take 173.6 mm
// and an 83rd would reach 175.7 mm, past the memo's 174.890 mm. Where a row breaks after a blank
// or hyphen, that character stays at the end of the upper line.
void tst_Pages::wrapping_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Courier New 10 pt: 82 characters fit the memo's 174.890 mm.
    const QByteArray a40(40, 'a'), b40(40, 'b'), c10(10, 'c');
    QTest::newRow("fits on one line") << QByteArray(82, 'x') << QList<QByteArray>{QByteArray(82, 'x')};
    // The two words with their blanks make exactly 82 characters, so the ten that follow have to
    // move down.
    QTest::newRow("breaks after a space")
        << (a40 + " " + b40 + " " + c10) << QList<QByteArray>{a40 + " " + b40 + " ", c10};
    QTest::newRow("breaks after a hyphen")
        << (a40 + "-" + b40 + "-" + c10) << QList<QByteArray>{a40 + "-" + b40 + "-", c10};
    // The blank is the 83rd character and may hang over the edge, as it draws nothing. Counting it
    // would push the break back into the row of x.
    QTest::newRow("trailing blank takes no room")
        << (QByteArray(82, 'x') + " y") << QList<QByteArray>{QByteArray(82, 'x') + " ", "y"};
    // The 13 characters up to the equals sign, the 40 after it and a blank leave too little room
    // for the next 40. These start at the memo's left edge, without the eight blanks of the
    // indent.
    QTest::newRow("indent not repeated")
        << ("        PATH=" + a40 + " " + b40) << QList<QByteArray>{"        PATH=" + a40 + " ", b40};
    QTest::newRow("word wider than the memo breaks at the last character that fits")
        << QByteArray(100, 'w') << QList<QByteArray>{QByteArray(82, 'w'), QByteArray(18, 'w')};
    QTest::newRow("wide word after a short one starts its own line")
        << ("ab " + QByteArray(100, 'w'))
        << QList<QByteArray>{"ab ", QByteArray(82, 'w'), QByteArray(18, 'w')};
}

// The lines "first" and "last" around the tested one show that wrapping neither swallows a
// neighbour nor adds an empty line: the memo must hold exactly two lines more than expected.
void tst_Pages::wrapping()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, expected);
    auto form = MakeForm({"first", line.toStdString(), "last"});
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    const PageParts p = Parts(pages.at(0));
    QCOMPARE(p.memo.size(), std::size_t(expected.size() + 2));
    const double lh = p.memo[0]->Height;
    for (int i = 0; i < expected.size(); ++i) {
        const TQRDrawItem &item = *p.memo[i + 1];
        QCOMPARE(QByteArray::fromStdString(item.Text), expected[i]);
        QVERIFY(qAbs(mm(item.Left) - (10 + 10.583)) < 0.001);  // continuation at the memo's left edge
        // The item's width has to leave out a blank that hangs over the edge: 83 characters would
        // measure about 1757 here, above the memo's 1748.90.
        QVERIFY(item.Width <= 1748.90 + 1e-6);
        QVERIFY(qAbs(item.Top - p.memo[0]->Top - (i + 1) * lh) < 1e-6);
    }
    QCOMPARE(p.memo.back()->Text, AnsiString("last"));
}

// With 800 lines the page count reaches two digits. The right edge must stay put on every page
// while the text gets longer.
void tst_Pages::multiDigitPageNumberFlushRight()
{
    auto form = MakeForm(Numbered(800));
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    QVERIFY(pages.size() >= 10);
    for (const TQRPage &page : pages) {
        const TQRDrawItem &number = *Parts(page).number.at(0);
        QCOMPARE(number.Text, "Page # " + std::to_string(page.Number));
        QVERIFY(qAbs(mm(number.Left + number.Width) - (10 + 189.971)) < kTol);
    }
    const double w1 = Parts(pages[0]).number[0]->Width, w10 = Parts(pages[9]).number[0]->Width;
    QVERIFY(w10 > w1);  // grows to the left
}

// A line holding just a no-break space must come through as an item with its text and height
// intact, and the next line must stand two line heights below the first. Treating it as an
// ordinary blank to be dropped would lose it.
void tst_Pages::separatorLineTakesFullHeight()
{
    auto form = MakeForm({"A", "\xA0", "B"});
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    const PageParts p = Parts(pages.at(0));
    QCOMPARE(p.memo.size(), std::size_t(3));
    const double lh = p.memo[0]->Height;
    QCOMPARE(p.memo[1]->Text, AnsiString("\xA0"));
    QCOMPARE(p.memo[1]->Height, lh);
    QVERIFY(qAbs(p.memo[2]->Top - p.memo[0]->Top - 2 * lh) < 1e-6);
}

void tst_Pages::landscapeWidensTheBands()
{
    // As "Printer setup" may leave the report: the page turned, bands widened.
    auto form = MakeForm(Numbered(100));
    // Set after the form is built and before the pages are made, so the layout itself must work
    // out the new band widths. They grow by 297 - 210 = 87 mm, and the footer now starts at 210 -
    // 10 - 6.085 = 193.915 mm.
    form->QuickRep1->Page.Orientation = poLandscape;
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    QVERIFY(pages.size() >= 3);  // fewer lines fit a page
    QCOMPARE(mm(pages[0].Width), 297.0);
    QCOMPARE(mm(pages[0].Height), 210.0);
    const PageParts p = Parts(pages[0]);
    QVERIFY(qAbs(mm(p.rules[0]->Top) - (210 - 10 - 6.085)) < 0.001);
    QVERIFY(qAbs(mm(p.rules[0]->Width) - (189.971 + 87)) < 0.001);
    QVERIFY(qAbs(mm(p.number[0]->Left + p.number[0]->Width) - (10 + 189.971 + 87)) < kTol);
    QVERIFY(qAbs(mm(p.title[0]->Left + p.title[0]->Width / 2) - (10 + (189.971 + 87) / 2)) < kTol);
}

// Pins the form's starting state: which control sits on which band, and the settings that preview
// and printing begin with. A change in the form's setup shows up here first.
void tst_Pages::formHoldsItsLayout()
{
    auto form = MakeForm({});
    QCOMPARE(form->windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(form->size(), QSize(762, 480));
    QVERIFY(!form->isVisible());
    TQuickRep &rep = *form->QuickRep1;
    QCOMPARE(form->QuickRep1->Owner(), static_cast<TComponent *>(form.get()));
    QCOMPARE(rep.Bands().size(), std::size_t(3));
    QCOMPARE(form->TitleBand1->Parent(), &rep);
    QCOMPARE(form->DetailBand1->Parent(), &rep);
    QCOMPARE(form->PageFooterBand1->Parent(), &rep);
    QCOMPARE(form->QRLabel1->Parent(), form->TitleBand1);
    QCOMPARE(form->QRSysData1->Parent(), form->PageFooterBand1);
    QCOMPARE(form->QRLabel2->Parent(), form->PageFooterBand1);
    QCOMPARE(form->QRMemo1->Parent(), form->DetailBand1);
    QVERIFY(rep.Options.FirstPageHeader && rep.Options.LastPageFooter && rep.PrintIfEmpty);
    QVERIFY(rep.ReportTitle.empty());
    QVERIFY(rep.ShowProgress);
    QVERIFY(!rep.OnPreview);
    QCOMPARE(rep.PrinterSettings.Copies, 1);
    QCOMPARE(rep.PrinterSettings.FirstPage, 0);
    QCOMPARE(rep.PrinterSettings.LastPage, 0);
    QVERIFY(!rep.PrinterSettings.Duplex);
    QCOMPARE(form->QRMemo1->Lines->Count(), 0);
    QVERIFY(form->QRMemo1->WordWrap && form->QRMemo1->AutoStretch && !form->QRMemo1->AutoSize);
}

void tst_Pages::renderPagesToPng()
{
    auto form = MakeForm(Numbered(150));
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    QVERIFY(pages.size() >= 2);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/rendered");
    QDir().mkpath(dir);
    // The first and the last page, which differ because at least two pages were required above.
    // The images are kept in the "rendered" directory beside the test program for viewing.
    for (std::size_t n : {std::size_t(0), pages.size() - 1}) {
        // 150 dpi: 1240 x 1754 pixels for A4.
        QImage image(1240, 1754, QImage::Format_RGB32);
        image.setDotsPerMeterX(5906);
        image.setDotsPerMeterY(5906);
        // Grey, so that the white pixel found in the margin later proves that PaintPage lays down
        // the paper itself.
        image.fill(Qt::gray);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            PaintPage(painter, pages[n], QRectF(0, 0, image.width(), image.height()));
        }
        // Ink where the footer's rule lies, paper in the margins.
        const int ruleY = int((297 - 10 - 6.085 + 0.15) / 25.4 * 150);
        QCOMPARE(QColor(image.pixel(600, ruleY)).lightness(), 0);
        QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
        QVERIFY(image.save(dir + QStringLiteral("/report-page%1.png").arg(n + 1)));
    }
}

// The rows bring full pages, the turned page and breaks at blanks and hyphens to the page file. A
// word of 400 characters prints as four lines of 82 and one of 72.
void tst_Pages::pageFileKeepsThePacksPages_data()
{
    QTest::addColumn<std::vector<AnsiString>>("lines");
    QTest::addColumn<bool>("landscape");
    // Unbroken words fill every printed line to the memo's width.
    const std::vector<AnsiString> full(300, AnsiString(400, 'W'));
    std::vector<AnsiString> words;
    for (int i = 0; i < 300; ++i)
        words.push_back("        PARAMETER=" + AnsiString(30, 'i') + " - " + AnsiString(200, '.') + " " + AnsiString(90, 'm'));
    QTest::newRow("long report") << Numbered(150) << false;
    QTest::newRow("fullest pages") << full << false;
    QTest::newRow("fullest pages, landscape") << full << true;
    QTest::newRow("lines broken after blanks and hyphens") << words << false;
}

// Whatever the form can lay out must also be readable from a file, so this guards the reader's
// limits against being set too tight for real reports.
void tst_Pages::pageFileKeepsThePacksPages()
{
    QFETCH(std::vector<AnsiString>, lines);
    QFETCH(bool, landscape);
    auto form = MakeForm(lines);
    if (landscape)
        form->QuickRep1->Page.Orientation = poLandscape;
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    std::vector<TQRPage> read;
    QVERIFY(ReadsBack(pages, &read));
    // The same pages, but for blanks at the end of a run, which draw nothing.
    std::vector<TQRPage> drawn = pages;
    for (TQRPage &page : drawn)
        for (TQRDrawItem &item : page.Items)
            item.Text.resize(item.Text.find_last_not_of(' ') + 1);
    // Comparing the written form of both page lists checks whatever the file stores in one step,
    // without a field by field comparison.
    QCOMPARE(WritePageFile("", read), WritePageFile("", drawn));
}

// Pages that lie exactly on a limit and must still be read. Most have a counterpart in the rows
// past the limits, so a limit that changes needs both lists changed.
void tst_Pages::pageFileAtTheLimits_data()
{
    QTest::addColumn<std::vector<TQRPage>>("pages");
    // Sizes 8 and 12 are the ends of the accepted range; 7.5 and 12.5 are refused below.
    TQRPage fonts = OneRunPage("x", 8);
    fonts.Items.push_back(OneRunPage("y", 12).Items.front());
    fonts.Items.back().Font.Bold = true;
    QTest::newRow("fonts of 8 and 12 points") << std::vector<TQRPage>{fonts};
    QTest::newRow("a run of 554 characters") << std::vector<TQRPage>{RunsPage(1, 554)};
    // 12 runs of 512 characters make 6144, with each run below the limit of 554.
    QTest::newRow("6144 characters on a page")
        << std::vector<TQRPage>{RunsPage(12, 512)};
    QTest::newRow("100 items") << std::vector<TQRPage>{RunsPage(100, 1)};
    TQRPage landscape = OneRunPage();
    landscape.Width = 2970;
    landscape.Height = 2100;
    // The run ends exactly on both edges: 2960 + 10 = 2970 across and 2060 + 40 = 2100 down.
    landscape.Items.front().Left = 2960;
    landscape.Items.front().Top = 2060;
    QTest::newRow("landscape page, a run in its far corner") << std::vector<TQRPage>{landscape};
    TQRPage edges = OneRunPage();
    edges.Items.front().Left = 0;
    edges.Items.front().Top = 0;
    edges.Items.front().Width = 2100;
    edges.Items.front().Height = 2970;
    QTest::newRow("a run over the whole page") << std::vector<TQRPage>{edges};
}

void tst_Pages::pageFileAtTheLimits()
{
    QFETCH(std::vector<TQRPage>, pages);
    QVERIFY(ReadsBack(pages));
}

// Apart from the row of huge runs, each page breaks one limit by a small step and keeps to the
// others, so a row that is wrongly accepted points to the check that failed.
void tst_Pages::pageFilePastTheLimits_data()
{
    QTest::addColumn<std::vector<TQRPage>>("pages");
    QTest::newRow("font of 12.5 points") << std::vector<TQRPage>{OneRunPage("x", 12.5)};
    QTest::newRow("font of 7.5 points") << std::vector<TQRPage>{OneRunPage("x", 7.5)};
    QTest::newRow("runs of 64 KB at 1000 points")
        << std::vector<TQRPage>(1, [] {
               TQRPage page = RunsPage(20, 65536);
               for (TQRDrawItem &item : page.Items)
                   item.Font.Size = 1000;
               return page;
           }());
    QTest::newRow("a run of 555 characters") << std::vector<TQRPage>{RunsPage(1, 555)};
    // The thirteenth item adds a single character to 6144. Thirteen items are far from the limit
    // of 100, so the character count alone is exceeded.
    TQRPage fuller = RunsPage(12, 512);
    fuller.Items.push_back(OneRunPage().Items.front());
    QTest::newRow("6145 characters on a page") << std::vector<TQRPage>{fuller};
    QTest::newRow("101 items") << std::vector<TQRPage>{RunsPage(101, 1)};
    TQRPage wide = OneRunPage();
    wide.Width = 2971;
    QTest::newRow("page wider than the paper") << std::vector<TQRPage>{wide};
    TQRPage left = OneRunPage();
    left.Items.front().Left = -1;
    QTest::newRow("run left of the page") << std::vector<TQRPage>{left};
    TQRPage right = OneRunPage();
    // The run starts at 100, so it ends at 2101, one tenth of a millimetre past the page width of
    // 2100.
    right.Items.front().Width = 2001;
    QTest::newRow("run past the right edge") << std::vector<TQRPage>{right};
    TQRPage below = OneRunPage();
    // With the item's height of 40 the run ends at 2980, below the page's 2970.
    below.Items.front().Top = 2940;
    QTest::newRow("run past the bottom edge") << std::vector<TQRPage>{below};
}

// A page past any of these limits gets the same general message, whichever limit it was.
void tst_Pages::pageFilePastTheLimits()
{
    QFETCH(std::vector<TQRPage>, pages);
    AnsiString title, error;
    std::vector<TQRPage> read;
    QVERIFY(!ReadPageFile(WritePageFile("", pages), title, read, error));
    QCOMPARE(error, AnsiString("The QuickReport file is damaged or incomplete"));
}

void tst_Pages::pageFileDropsBlanksAtARunsEnd()
{
    // They draw nothing: a line that ends in many of them stays readable.
    auto form = MakeForm({"        PATH=/srv" + AnsiString(5000, ' ')});
    const std::vector<TQRPage> pages = form->QuickRep1->GeneratePages();
    std::vector<TQRPage> read;
    QVERIFY(ReadsBack(pages, &read));
    QCOMPARE(Parts(read.at(0)).memo.back()->Text, AnsiString("        PATH=/srv"));
}

void tst_Pages::fuzzSeeds_data()
{
    QTest::addColumn<QString>("file");
    const QDir seeds(QStringLiteral(QRP_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    // An empty or mistyped seed directory has to fail here, as otherwise there would be no rows
    // and nothing would be tested.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << seeds.filePath(name);
}

// The fuzzer's seeds: saved reports and pages at the limits load, those just
// past a limit ("past-...") are refused.
void tst_Pages::fuzzSeeds()
{
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    AnsiString title, error;
    std::vector<TQRPage> pages;
    // The file name alone decides what is expected, so a new seed that must be refused needs the
    // prefix "past-".
    QCOMPARE(ReadPageFile(f.readAll(), title, pages, error), !QFileInfo(file).fileName().startsWith(QLatin1String("past-")));
}

void tst_Pages::widthsAsShapingGivesThem_data()
{
    QTest::addColumn<TQRFont>("font");
    QTest::addColumn<QByteArray>("line");
    QByteArray longLine;
    // The literals are split after \xE9 because a hex escape takes in every hex digit that
    // follows, and the e of the next letters would become part of it. The same holds for the split
    // literals further down.
    for (int i = 0; longLine.size() < 3000; ++i)
        longLine += "        PATH=/srv/donn\xE9" "es/soci\xE9t\xE9 " + QByteArray::number(i) + " \x80\x9C-\x9D \xA0";
    const std::pair<const char *, QByteArray> lines[] = {
        {"every printable character", PrintableCharacters()},
        {"every printable character reversed", [] {
             QByteArray r = PrintableCharacters();
             std::reverse(r.begin(), r.end());
             return r;
         }()},
        {"bytes the code page leaves undefined", "a\x81" "b\x8D\x8F\x90\x9D" "c"},
        {"parameter line", "        SQLPASSTHRU MODE=SHARED AUTOCOMMIT"},
        {"blanks at both ends", "   PATH=/srv/data   "},
        {"only blanks", "        "},
        {"separator line", "\xA0"},
        {"empty", ""},
        {"long line", longLine},
        {"controls are shaped", "a\tb\x01" "c\x7F"},
    };
    for (const auto &[fontName, font] : kReportFonts)
        for (const auto &[lineName, line] : lines)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(fontName), QLatin1String(lineName))))
                << font << line;
}

// TextWidth has two forms: one takes bytes and is expected to add up stored widths, the other
// takes a QString and has Qt shape it. Line breaks depend on the first, so it must agree with the
// second to within 0.001 mm.
void tst_Pages::widthsAsShapingGivesThem()
{
    QFETCH(TQRFont, font);
    QFETCH(QByteArray, line);
    // Every start of the line too: wrapping measures pieces from anywhere.
    const int step = std::max<qsizetype>(1, line.size() / 300);
    for (int from = 0; from <= line.size(); from += step) {
        const QByteArray piece = line.mid(from);
        const double summed = TextWidth(font, piece.constData(), std::size_t(piece.size()));
        const double shaped = TextWidth(font, AnsiToQString(piece.toStdString()));
        QVERIFY2(qAbs(mm(summed) - mm(shaped)) < 0.001,
                 qPrintable(QStringLiteral("from %1: %2 against %3").arg(from).arg(summed).arg(shaped)));
    }
}

void tst_Pages::everyPairAsShapingGivesIt_data()
{
    QTest::addColumn<TQRFont>("font");
    for (const auto &[name, font] : kReportFonts)
        QTest::newRow(name) << font;
}

// Tries 223 x 223 = 49729 pairs for each font, which would expose any pair that shaping moves
// together or joins. The message is put together just for a failing pair, and the first failure
// ends the row.
void tst_Pages::everyPairAsShapingGivesIt()
{
    QFETCH(TQRFont, font);
    const QByteArray all = PrintableCharacters();
    for (char a : all)
        for (char b : all) {
            const char pair[2] = {a, b};
            const double summed = TextWidth(font, pair, 2);
            const double shaped = TextWidth(font, AnsiToQString(AnsiString(pair, 2)));
            if (qAbs(mm(summed) - mm(shaped)) >= 0.001)
                QFAIL(qPrintable(QStringLiteral("%1 %2: %3 against %4")
                                     .arg(uchar(a), 2, 16).arg(uchar(b), 2, 16).arg(summed).arg(shaped)));
        }
}

void tst_Pages::kerningPairsAsShapingGivesThem()
{
    // The report's fonts are laid out unkerned; a font that kerns gets its pairs.
    QFont font = QRQFont(kReportFonts[0].second);
    font.setKerning(true);
    const QRFontTable table(font);
    // Without this check a font that has no kerning pairs would let the comparison pass without
    // testing any.
    QVERIFY(table.Kerns());
    // The metrics need a paint device for their resolution. This one is set to 1200 dpi, or 47244
    // dots per metre, and both widths then go through the same conversion to tenths, so the table
    // and the metrics have to share that resolution.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(1200 / 0.0254));
    device.setDotsPerMeterY(qRound(1200 / 0.0254));
    const QFontMetricsF metrics(font, &device);
    for (const QByteArray &line : {QByteArray("AVATAR To. WAVE Ty, Yo"), QByteArray("LT\x93V\x94 P. F, r."), PrintableCharacters()}) {
        const double summed = table.Width(line.constData(), std::size_t(line.size()));
        const double shaped = metrics.horizontalAdvance(AnsiToQString(line.toStdString()));
        QVERIFY2(qAbs(mm(QRDeviceToTenths(summed)) - mm(QRDeviceToTenths(shaped))) < 0.001, line.constData());
    }
    // The same font without kerning as a cross-check: "AVATAR" must come out narrower in the
    // kerned table, which shows that the pairs are really applied.
    const QRFontTable plain(QRQFont(kReportFonts[0].second));
    QVERIFY(table.Width("AVATAR", 6) < plain.Width("AVATAR", 6));
}

void tst_Pages::textDrawnWhereShapingDrawsIt_data()
{
    QTest::addColumn<TQRFont>("font");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("atAdvances");  // glyphs placed by the layout's advances
    for (const auto &[name, font] : kReportFonts) {
        QTest::newRow(qPrintable(QStringLiteral("%1: report line").arg(QLatin1String(name))))
            << font << QByteArray("        PATH=/srv/donn\xE9" "es/soci\xE9t\xE9s \x80 \x93x\x94 -- \xA0" "end") << true;
        QTest::newRow(qPrintable(QStringLiteral("%1: a control, shaped").arg(QLatin1String(name))))
            << font << QByteArray("Alias :\tCLIENTS0") << false;
    }
}

// Draws one line twice, by PaintPage and by Qt's drawText, and compares where the ink lies and how
// much there is. Exact pixels are not compared, because the two ways of placing glyphs round
// differently.
void tst_Pages::textDrawnWhereShapingDrawsIt()
{
    QFETCH(TQRFont, font);
    QFETCH(QByteArray, text);
    QFETCH(bool, atAdvances);
    TQRPage page;
    TQRDrawItem item;
    item.Left = 100;
    item.Top = 100;
    item.Font = font;
    item.Text = text.toStdString();
    // The ascent has to be filled in by hand here, since no layout made this item. Top plus ascent
    // is the baseline on which the text stands.
    item.Ascent = QRDeviceToTenths(QRTable(font).Ascent());
    page.Items.push_back(item);
    // 300 dpi, a strip of A4 wide enough for the line.
    const double scale = 300 / 254.0;
    auto image = [] {
        QImage im(int(2100 * 300 / 254.0), 300, QImage::Format_RGB32);
        im.setDotsPerMeterX(11811);
        im.setDotsPerMeterY(11811);
        return im;
    };
    QImage drawn = image(), shaped = image();
    // 300 pixels are 254 tenths of a millimetre. Giving the page that height keeps its proportions
    // equal to those of the strip, so PaintPage draws at the same scale as the comparison below.
    page.Height = 300 / scale;
    {
        QPainter painter(&drawn);
        PaintPage(painter, page, QRectF(0, 0, drawn.width(), drawn.height()));
    }
    {
        // A new QImage holds undefined pixels. PaintPage covers its image with paper, but this one
        // has to be cleared before drawing.
        shaped.fill(Qt::white);
        QPainter painter(&shaped);
        painter.scale(scale, scale);
        QFont f = QRQFont(font);
        // The painter is scaled so that one unit is a tenth of a millimetre, 254 to the inch,
        // while Qt turns points into units by the device's resolution. The factor makes up for
        // that: 10 points become 10 x 254 / 300 = 8.47, which draws 35.3 units or 3.53 mm high,
        // the true size of 10 points.
        f.setPointSizeF(font.Size * 254.0 / shaped.logicalDpiY());
        painter.setFont(f);
        painter.drawText(QPointF(item.Left, item.Top + item.Ascent), AnsiToQString(item.Text));
    }
    const Ink a = InkOf(drawn), b = InkOf(shaped);
    QVERIFY(!a.box.isEmpty());
    const QString where = QStringLiteral("drawn %1,%2 %3x%4, shaped %5,%6 %7x%8")
                              .arg(a.box.x()).arg(a.box.y()).arg(a.box.width()).arg(a.box.height())
                              .arg(b.box.x()).arg(b.box.y()).arg(b.box.width()).arg(b.box.height());
    // Glyphs stand at the laid-out advances; shaping at the painter's size
    // (rounded to whole units) may run up to about 1% shorter.
    const double laidOutRight = (item.Left + TextWidth(font, item.Text.data(), item.Text.size())) * scale;
    QVERIFY2(qAbs(a.box.left() - b.box.left()) <= 2 && qAbs(a.box.top() - b.box.top()) <= 2
                 && qAbs(a.box.bottom() - b.box.bottom()) <= 2,
             qPrintable(where));
    // The ink may end up to 8 pixels before the laid-out end, since the last glyph does not fill
    // its advance, but at most 1 pixel after it. Lines with a control character are placed by
    // shaping, so this second check is skipped for them.
    QVERIFY2(qAbs(a.box.width() - b.box.width()) <= 0.015 * b.box.width()
                 && (!atAdvances || (a.box.right() <= laidOutRight + 1 && a.box.right() >= laidOutRight - 8)),
             qPrintable(where + QStringLiteral(", laid out to %1").arg(laidOutRight)));
    // The boxes would still match if a glyph in the middle were missing or drawn twice; the total
    // darkness would not.
    QVERIFY2(qAbs(a.amount - b.amount) < 0.05 * b.amount, qPrintable(where));
}

// Lines of 40 and 400 characters alternate, 13200 in all. The long ones measure about 847 mm and
// run far off the paper, which must not stop the lines after them from being drawn.
void tst_Pages::pageOfMuchTextDrawsEveryLine()
{
    // As a loaded file may hold: far more text on a page than a report makes.
    TQRPage page;
    const TQRFont font = kReportFonts[3].second;
    const double lineHeight = QRDeviceToTenths(QRTable(font).Ascent() + QRTable(font).Descent());
    for (int i = 0; i < 60; ++i) {
        TQRDrawItem item;
        item.Left = 10;
        item.Top = 10 + i * lineHeight;
        item.Ascent = QRDeviceToTenths(QRTable(font).Ascent());
        item.Height = lineHeight;
        item.Font = font;
        item.Text = AnsiString(i % 2 ? 400 : 40, 'W');
        page.Items.push_back(item);
    }
    QImage image(1240, 1754, QImage::Format_RGB32);
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    {
        QPainter painter(&image);
        PaintPage(painter, page, QRectF(0, 0, image.width(), image.height()));
    }
    const double scale = image.height() / page.Height;
    for (int i = 0; i < 60; ++i) {
        // Samples halfway down the line and 2 mm from the page's left edge. The text starts at 1
        // mm and a W is about 2.1 mm wide, so the point lies within the first letter, where any
        // shade darker than white proves the line was drawn.
        const int y = int((10 + (i + 0.5) * lineHeight) * scale);
        QVERIFY2(qGray(image.pixel(int(20 * scale), y)) < 255, qPrintable(QString::number(i)));
    }
}

// No spooler (the tests' environment names none): the report form reads no printer.
VCL_TEST_MAIN(tst_Pages)
#include "tst_pages.moc"

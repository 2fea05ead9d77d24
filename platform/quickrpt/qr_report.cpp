// Report components and the page flow.
#include "QuickRpt.h"
#include "qr_private.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

// Metrics are taken at this resolution whatever the output device.
constexpr double kMetricDpi = 1200;
// Page lengths are in tenths of a millimetre. An inch is 25.4 mm, hence 254 units, and a point is
// 254 / 72, about 3.53 units.
constexpr double kTenthsPerInch = 254;
constexpr double kTenthsPerPoint = kTenthsPerInch / 72;
// Comparisons of band edges allow for rounding in the stored sizes.
constexpr double kEpsilon = 1e-6;

QPaintDevice &MetricDevice()
{
    // One pixel is enough, since the image serves just to carry a resolution: 1200 / 0.0254 is
    // 47244.09, set as 47244 dots per metre.
    static QImage image = [] {
        QImage im(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = static_cast<int>(std::lround(kMetricDpi / 0.0254));
        im.setDotsPerMeterX(dotsPerMeter);
        im.setDotsPerMeterY(dotsPerMeter);
        return im;
    }();
    return image;
}

} // namespace

QFont QRQFont(const TQRFont &font)
{
    QRInstallFontSubstitutes();
    QFont f(AnsiToQString(font.Name));
    f.setPointSizeF(font.Size);
    f.setBold(font.Bold);
    // Without hinting the advances are not fitted to a pixel grid, so text measured at 1200 dpi
    // keeps its proportions elsewhere. With kerning off, the QRFontTable made from this font
    // leaves its pair table unfilled.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

const QFontMetricsF &QRMetrics(const TQRFont &font)
{
    // One thread lays reports out; the cache lives as long as the program.
    static std::map<QRFontKey, QFontMetricsF> cache;
    // The key holds the fields that QRQFont reads. If another attribute starts to shape the font,
    // it must join the key here and in QRTable, or two different fonts would share one entry.
    const QRFontKey key{font.Name, font.Size, font.Bold};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, QFontMetricsF(QRQFont(font), &MetricDevice())).first;
    return it->second;
}

double QRDeviceToTenths(double metricPixels) { return metricPixels * kTenthsPerInch / kMetricDpi; }

double TextWidth(const TQRFont &font, const QString &text)
{
    return QRDeviceToTenths(QRMetrics(font).horizontalAdvance(text));
}

double TextWidth(const TQRFont &font, const char *text, std::size_t length)
{
    const QRFontTable &table = QRTable(font);
    if (table.Covers(text, length))
        return QRDeviceToTenths(table.Width(text, length));
    return TextWidth(font, AnsiToQString(AnsiString(text, length)));
}

QRFontTable::QRFontTable(const QFont &font)
{
    const QFontMetricsF metrics(font, &MetricDevice());
    ascent_ = metrics.ascent();
    descent_ = metrics.descent();
    QString chars[256];
    for (int c = 0; c < 256; ++c) {
        chars[c] = AnsiToQString(AnsiString(1, static_cast<char>(c)));
        // Controls keep their shaping: a tab's advance depends on its place.
        covered_[c] = c >= 0x20 && c != 0x7F && chars[c].size() == 1;
        // advance_ is filled here for covered bytes alone, so Width must be called after Covers
        // has accepted the text.
        if (covered_[c])
            advance_[c] = metrics.horizontalAdvance(chars[c]);
    }
    if (!font.kerning())
        return;
    // Pair adjustments as shaping makes them, so sums stay exact.
    pairs_.assign(256 * 256, 0);
    // The entry for a pair is what joining changes: advances of 10 and 9 with a joined width of 18
    // store -1. It sits at first byte * 256 + second, so "AV" (65, 86) is entry 16726.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            if (covered_[a] && covered_[b])
                pairs_[std::size_t(a) * 256 + std::size_t(b)] =
                    metrics.horizontalAdvance(chars[a] + chars[b]) - advance_[a] - advance_[b];
}

bool QRFontTable::Covers(const char *text, std::size_t length) const
{
    // The cast matters where char is signed: byte 0xE9 would otherwise be a negative index. An
    // empty run counts as covered and has width 0.
    for (std::size_t i = 0; i < length; ++i)
        if (!covered_[static_cast<unsigned char>(text[i])])
            return false;
    return true;
}

double QRFontTable::Width(const char *text, std::size_t length) const
{
    // Advances are multiples of 1/64 pixel: these sums carry no rounding.
    double width = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (std::size_t i = 0; i < length; ++i)
        width += advance_[p[i]];
    if (Kerns())
        for (std::size_t i = 1; i < length; ++i)
            width += Pair(p[i - 1], p[i]);
    return width;
}

const QRFontTable &QRTable(const TQRFont &font)
{
    static std::map<QRFontKey, std::unique_ptr<QRFontTable>> cache;
    const QRFontKey key{font.Name, font.Size, font.Bold};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::make_unique<QRFontTable>(QRQFont(font))).first;
    return *it->second;
}

void QRInstallFontSubstitutes()
{
    static const bool done = [] {
        // Debian's metric-compatible faces stand in for the Windows core fonts;
        // fontconfig normally aliases them, this makes it hold without it.
        if (QFont::substitutes(QStringLiteral("Arial")).isEmpty())
            QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        if (QFont::substitutes(QStringLiteral("Courier New")).isEmpty())
            QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        return true;
    }();
    (void)done;
}

// ---------------------------------------------------------------- components

TQRPrintable::TQRPrintable(TComponent *owner) : TComponent(owner) {}

TQRPrintable::~TQRPrintable() { SetParent(nullptr); }

// Keeps both ends of the link in step: the control leaves its old band's list before it joins the
// end of the new one. PlaceBand draws in list order, so the order of attaching is the order of
// drawing.
void TQRPrintable::SetParent(TQRBand *band)
{
    if (parent_ == band)
        return;
    if (parent_) {
        auto &list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = band;
    if (parent_)
        parent_->controls_.push_back(this);
}

TQRMemo::TQRMemo(TComponent *owner) : TQRPrintable(owner)
{
    AutoSize = false;
}

TQRBand::TQRBand(TComponent *owner) : TComponent(owner) {}

TQRBand::~TQRBand()
{
    // SetParent(nullptr) erases the control from controls_, so the loop walks a copy. The controls
    // are detached, not deleted.
    for (TQRPrintable *control : std::vector<TQRPrintable *>(controls_))
        control->SetParent(nullptr);
    SetParent(nullptr);
}

void TQRBand::SetParent(TQuickRep *report)
{
    if (parent_ == report)
        return;
    if (parent_) {
        auto &list = parent_->bands_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = report;
    if (parent_)
        parent_->bands_.push_back(this);
}

TQuickRep::TQuickRep(TComponent *owner) : TComponent(owner)
{
    PrinterSettings.PrinterName = QRDefaultPrinterName();
}

// A QPointer turns null when its window is destroyed elsewhere, so such an entry is skipped. The
// bands are just detached, over a copy because SetParent edits bands_.
TQuickRep::~TQuickRep()
{
    // A preview window never outlives the report whose pages it shows.
    for (const QPointer<TQRStandardPreview> &window : std::vector<QPointer<TQRStandardPreview>>(windows_))
        if (window) {
            window->Detach();
            delete window.data();
        }
    for (TQRBand *band : std::vector<TQRBand *>(bands_))
        band->SetParent(nullptr);
}

// ---------------------------------------------------------------- page flow

namespace {

TQRDrawItem TextItem(const TQRFont &font, AnsiString bytes, double left, double top, double width)
{
    const QRFontTable &table = QRTable(font);
    TQRDrawItem item;
    item.Kind = TQRItemKind::Text;
    item.Left = left;
    item.Top = top;
    item.Width = width;
    item.Ascent = QRDeviceToTenths(table.Ascent());
    item.Height = QRDeviceToTenths(table.Ascent() + table.Descent());
    item.Font = font;
    item.Text = std::move(bytes);
    return item;
}

// A control that is not a memo, placed in a band whose top edge is at bandTop.
void PlaceControl(const TQRPrintable &control, double bandWidth, double bandLeft, double bandTop,
                  int pageNumber, TQRPage &page)
{
    // A control that is neither label nor system data draws nothing. System data gets the page
    // number appended: "Page " becomes "Page 3".
    AnsiString bytes;
    if (auto *label = dynamic_cast<const TQRLabel *>(&control))
        bytes = label->Caption;
    else if (auto *sys = dynamic_cast<const TQRSysData *>(&control))
        bytes = sys->Text + std::to_string(pageNumber);
    else
        return;
    const double width = TextWidth(control.Font, bytes.data(), bytes.size());
    double left = bandLeft + control.Size.Left;
    // With AlignToBand the control's own Left is ignored. For a band of 1900 at 100 and text 300
    // wide, centring gives 100 + 1600 / 2 = 900 and right alignment 1700.
    if (control.AlignToBand) {
        switch (control.Alignment) {
        case taLeftJustify: left = bandLeft; break;
        case taCenter: left = bandLeft + (bandWidth - width) / 2; break;
        case taRightJustify: left = bandLeft + bandWidth - width; break;
        }
    } else if (!control.AutoSize) {
        // A box of fixed size aligns the text within its own width: text 60 wide in a box of 100
        // moves right by 20 when centred, by 40 when right-aligned.
        if (control.Alignment == taCenter)
            left += (control.Size.Width - width) / 2;
        else if (control.Alignment == taRightJustify)
            left += control.Size.Width - width;
    }
    page.Items.push_back(TextItem(control.Font, std::move(bytes), left, bandTop + control.Size.Top, width));
}

// Bands span the width between the margins; a page turned to landscape
// widens them by what the printable width gained.
void PlaceBand(const TQRBand &band, double widen, double bandLeft, double bandTop, int pageNumber,
               TQRPage &page)
{
    const double bandWidth = band.Size.Width + widen;
    if (band.Frame.DrawTop) {
        TQRDrawItem rule;
        rule.Kind = TQRItemKind::Rule;
        rule.Left = bandLeft;
        rule.Top = bandTop;
        rule.Width = bandWidth;
        rule.Height = band.Frame.Width * kTenthsPerPoint;
        page.Items.push_back(rule);
    }
    // Memos are left out because their text may run over several pages; MakePage draws the lines
    // the plan has assigned to the page.
    for (const TQRPrintable *control : band.Controls())
        if (!dynamic_cast<const TQRMemo *>(control))
            PlaceControl(*control, bandWidth, bandLeft, bandTop, pageNumber, page);
}

// Breaks a line at blanks and hyphens; measure(a, b) is the width of bytes [a, b).
template <class Measure>
void Wrap(const AnsiString &line, double width, Measure measure, std::vector<TQRPrintedLine> &out)
{
    const std::size_t size = line.size();
    double lastWidth = 0;
    // Besides answering, fits leaves the accepted width in lastWidth. A failed try leaves
    // lastWidth alone, so it still belongs to the last run that fitted.
    auto fits = [&](std::size_t from, std::size_t to) {
        // Blanks at the end of a printed line take no room.
        while (to > from && line[to - 1] == ' ')
            --to;
        const double w = measure(from, to);
        if (w > width + kEpsilon)
            return false;
        lastWidth = w;
        return true;
    };
    auto push = [&](std::size_t from, std::size_t length, double w) {
        out.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(length), w});
    };
    // An empty line ends here too, with a piece of length 0, so it still takes up a printed line.
    if (fits(0, size)) {
        push(0, size, lastWidth);
        return;
    }

    // Words end after a blank or a hyphen.
    std::vector<std::size_t> ends;
    // The last byte closes a word whatever it is. "well-known fact" gives the ends 5, 11 and 15.
    for (std::size_t i = 0; i < size; ++i)
        if (line[i] == ' ' || line[i] == '-' || i + 1 == size)
            ends.push_back(i + 1);

    // start is the first byte not yet printed and w the word that holds it, so ends[w] lies beyond
    // start at each turn of the loop.
    std::size_t start = 0, w = 0;
    while (start < size) {
        // Longest run of whole words from start that fits.
        std::size_t take = 0;
        double takeWidth = 0;
        while (w < ends.size() && fits(start, ends[w])) {
            // take counts the trailing blanks, so the next line does not begin with them, though
            // takeWidth leaves them out.
            take = ends[w] - start;
            takeWidth = lastWidth;
            ++w;
        }
        if (take == 0) {
            // One word wider than the memo: break it after the last character
            // that fits, at least one character per printed line.
            const std::size_t wordEnd = ends[w];
            // Taking one byte without asking whether it fits makes start advance even when the
            // memo is narrower than a character.
            take = 1;
            takeWidth = measure(start, start + 1);
            while (start + take < wordEnd && fits(start, start + take + 1)) {
                ++take;
                takeWidth = lastWidth;
            }
            if (start + take == wordEnd)
                ++w;
        }
        push(start, take, takeWidth);
        start += take;
    }
}

} // namespace

void WrapMemoLine(const TQRFont &font, const AnsiString &line, double width, std::vector<TQRPrintedLine> &out)
{
    const QRFontTable &table = QRTable(font);
    if (!table.Covers(line.data(), line.size())) {
        // Controls: each piece is shaped on its own, as it will be drawn.
        const QString text = AnsiToQString(line);  // one character per byte
        Wrap(line, width, [&](std::size_t a, std::size_t b) {
            return TextWidth(font, text.mid(static_cast<qsizetype>(a), static_cast<qsizetype>(b - a)));
        }, out);
        return;
    }
    // Sums from the line's start, so any piece's width is one subtraction.
    // The values are exact, so the difference is what summing the piece gives.
    static thread_local std::vector<double> sums;
    const auto *p = reinterpret_cast<const unsigned char *>(line.data());
    // sums[i] is the width of the first i bytes in metric pixels, pairs included, hence one entry
    // more than there are bytes.
    sums.resize(line.size() + 1);
    sums[0] = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        sums[i + 1] = sums[i] + table.Advance(p[i]) + (i > 0 ? table.Pair(p[i - 1], p[i]) : 0);
    Wrap(line, width, [&](std::size_t a, std::size_t b) {
        if (b <= a)
            return 0.0;
        // The sums count the pair across the cut, which a piece starting at a must not have.
        // Advances 10, 9, 8 with pairs -1 and -2 give sums 0, 10, 18, 24; the last two bytes
        // measure 24 - 10 + 1 = 15, that is 9 + 8 - 2.
        return QRDeviceToTenths(sums[b] - sums[a] - (a > 0 ? table.Pair(p[a - 1], p[a]) : 0));
    }, out);
}

// Finds the bands and the memo, then deals out the memo's lines to pages without building draw
// items. pieces_ holds the printed lines in order and pageStart_ the index of each page's first
// one, from which MakePage can build a page by itself. The plan keeps pointers into the report, so
// bands and memo must stay as they are while it is in use.
QRPagePlan::QRPagePlan(const TQuickRep &report, const std::function<bool()> &cancelled)
{
    for (const TQRBand *band : report.Bands()) {
        if (band->BandType == rbTitle && !title_) title_ = band;
        if (band->BandType == rbDetail && !detail_) detail_ = band;
        if (band->BandType == rbPageFooter && !footer_) footer_ = band;
    }
    if (detail_)
        for (const TQRPrintable *control : detail_->Controls())
            if (auto *m = dynamic_cast<const TQRMemo *>(control); m && !memo_)
                memo_ = m;

    const TQRPageSettings &page = report.Page;
    paperWidth_ = page.PaperWidth();
    paperLength_ = page.PaperLength();
    bandLeft_ = page.LeftMargin;
    widen_ = paperWidth_ - page.Width;
    topMargin_ = page.TopMargin;
    const double bottom = paperLength_ - page.BottomMargin;
    footerTop_ = footer_ ? bottom - footer_->Size.Height : bottom;
    lastPageFooter_ = report.Options.LastPageFooter;
    placeDetail_ = detail_ && (report.PrintIfEmpty || memo_);

    // The first page has its entry even when no pieces follow, so a report without text still
    // gives a page.
    pageStart_.push_back(0);
    if (!placeDetail_ || !memo_)
        return;
    const QRFontTable &table = QRTable(memo_->Font);
    lineHeight_ = QRDeviceToTenths(table.Ascent() + table.Descent());
    ascent_ = QRDeviceToTenths(table.Ascent());
    const double y = topMargin_ + (title_ ? title_->Size.Height : 0);
    double lineTop = y + memo_->Size.Top;
    double memoBottom = lineTop + memo_->Size.Height;
    double bandBottom = y + detail_->Size.Height;
    const TStringList &lines = memo_->lines_;
    std::vector<TQRPrintedLine> printed;
    for (int i = 0; i < lines.Count(); ++i) {
        const AnsiString &line = lines.At(i);
        printed.clear();
        if (memo_->WordWrap)
            WrapMemoLine(memo_->Font, line, memo_->Size.Width, printed);
        else
            printed.push_back({0, static_cast<std::uint32_t>(line.size()),
                               TextWidth(memo_->Font, line.data(), line.size())});
        for (const TQRPrintedLine &piece : printed) {
            if (lineTop + lineHeight_ > memoBottom + kEpsilon) {
                // Grow by one line while the band stays above the footer;
                // otherwise the line goes whole to the next page.
                if (!memo_->AutoStretch || bandBottom + lineHeight_ > footerTop_ + kEpsilon) {
                    // Cancelling is asked about at page breaks, so text that fits one page is laid
                    // out without asking. Both lists are emptied, so Cancelled() has to be tested
                    // before MakePage is called.
                    if (cancelled && cancelled()) {
                        cancelled_ = true;
                        pieces_.clear();
                        pageStart_.clear();
                        return;
                    }
                    pageStart_.push_back(pieces_.size());
                    // Later pages have no title, so the memo starts from the top margin at its
                    // original height. The line that caused the break is then placed without
                    // another test: even a line taller than the memo gets a page, and the loop
                    // goes on.
                    lineTop = topMargin_ + memo_->Size.Top;
                    memoBottom = lineTop + memo_->Size.Height;
                    bandBottom = topMargin_ + detail_->Size.Height;
                } else {
                    // With a memo 100 high and lines of 40, the third line would end at 120, so
                    // memo and band grow by 40 to hold it.
                    memoBottom += lineHeight_;
                    bandBottom += lineHeight_;
                }
            }
            pieces_.push_back({i, piece});
            lineTop += lineHeight_;
        }
    }
}

void QRPagePlan::MakePage(int number, TQRPage &page) const
{
    page.Number = number;
    page.Width = paperWidth_;
    page.Height = paperLength_;
    const std::size_t index = static_cast<std::size_t>(number - 1);
    const std::size_t first = pageStart_[index];
    const std::size_t end = index + 1 < pageStart_.size() ? pageStart_[index + 1] : pieces_.size();
    page.Items.clear();
    page.Items.reserve(end - first + 8);  // and the bands' few controls
    double y = topMargin_;
    // The title and the detail band's other controls appear on page 1 alone; later pages carry
    // memo lines and perhaps the footer.
    if (number == 1) {
        if (title_) {
            PlaceBand(*title_, widen_, bandLeft_, y, 1, page);
            y += title_->Size.Height;
        }
        if (placeDetail_)
            PlaceBand(*detail_, widen_, bandLeft_, y, 1, page);
    }
    if (first < end) {
        const TStringList &lines = memo_->lines_;
        // The positions are computed as in the constructor: top margin, title on page 1, memo top,
        // then one line height per piece. If the two came to differ, lines could run into the
        // footer or leave gaps.
        double lineTop = y + memo_->Size.Top;
        for (std::size_t k = first; k < end; ++k) {
            const Piece &piece = pieces_[k];
            const AnsiString &line = lines.At(piece.line);
            TQRDrawItem item;
            item.Left = bandLeft_ + memo_->Size.Left;
            item.Top = lineTop;
            item.Width = piece.printed.Width;
            item.Height = lineHeight_;
            item.Ascent = ascent_;
            item.Font = memo_->Font;
            if (piece.printed.Offset == 0 && piece.printed.Length == line.size())
                item.Text = line;
            else
                item.Text.assign(line, piece.printed.Offset, piece.printed.Length);
            page.Items.push_back(std::move(item));
            lineTop += lineHeight_;
        }
    }
    if (footer_ && (number < PageCount() || lastPageFooter_))
        PlaceBand(*footer_, widen_, bandLeft_, footerTop_, number, page);
}

std::vector<TQRPage> TQuickRep::GeneratePages(const std::function<bool()> &cancelled) const
{
    const QRPagePlan plan(*this, cancelled);
    if (plan.Cancelled())
        return {};
    std::vector<TQRPage> pages(static_cast<std::size_t>(plan.PageCount()));
    for (int n = 1; n <= plan.PageCount(); ++n)
        plan.MakePage(n, pages[static_cast<std::size_t>(n - 1)]);
    return pages;
}

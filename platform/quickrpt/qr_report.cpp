// Report components and the page flow.
#include "QuickRpt.h"
#include "qr_private.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Metrics are taken at this resolution whatever the output device.
constexpr double kMetricDpi = 1200;
constexpr double kTenthsPerInch = 254;
constexpr double kTenthsPerPoint = kTenthsPerInch / 72;
// Comparisons of band edges allow for rounding in the stored sizes.
constexpr double kEpsilon = 1e-6;

struct FontKey {
    AnsiString name;
    double size;
    bool bold;
    bool operator<(const FontKey &o) const
    {
        return std::tie(name, size, bold) < std::tie(o.name, o.size, o.bold);
    }
};

QPaintDevice &MetricDevice()
{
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
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

const QFontMetricsF &QRMetrics(const TQRFont &font)
{
    // One thread lays reports out; the cache lives as long as the program.
    static std::map<FontKey, QFontMetricsF> cache;
    const FontKey key{font.Name, font.Size, font.Bold};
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

TQRDrawItem TextItem(const TQRFont &font, const QString &text, const AnsiString &bytes, double left,
                     double top, double width)
{
    const QFontMetricsF &m = QRMetrics(font);
    TQRDrawItem item;
    item.Kind = TQRItemKind::Text;
    item.Left = left;
    item.Top = top;
    item.Width = width < 0 ? QRDeviceToTenths(m.horizontalAdvance(text)) : width;
    item.Ascent = QRDeviceToTenths(m.ascent());
    item.Height = QRDeviceToTenths(m.ascent() + m.descent());
    item.Font = font;
    item.Text = bytes;
    return item;
}

// A control that is not a memo, placed in a band whose top edge is at bandTop.
void PlaceControl(const TQRPrintable &control, double bandWidth, double bandLeft, double bandTop,
                  int pageNumber, TQRPage &page)
{
    AnsiString bytes;
    if (auto *label = dynamic_cast<const TQRLabel *>(&control))
        bytes = label->Caption;
    else if (auto *sys = dynamic_cast<const TQRSysData *>(&control))
        bytes = sys->Text + std::to_string(pageNumber);
    else
        return;
    const QString text = AnsiToQString(bytes);
    const double width = TextWidth(control.Font, text);
    double left = bandLeft + control.Size.Left;
    if (control.AlignToBand) {
        switch (control.Alignment) {
        case taLeftJustify: left = bandLeft; break;
        case taCenter: left = bandLeft + (bandWidth - width) / 2; break;
        case taRightJustify: left = bandLeft + bandWidth - width; break;
        }
    } else if (!control.AutoSize) {
        if (control.Alignment == taCenter)
            left += (control.Size.Width - width) / 2;
        else if (control.Alignment == taRightJustify)
            left += control.Size.Width - width;
    }
    page.Items.push_back(TextItem(control.Font, text, bytes, left, bandTop + control.Size.Top, width));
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
    for (const TQRPrintable *control : band.Controls())
        if (!dynamic_cast<const TQRMemo *>(control))
            PlaceControl(*control, bandWidth, bandLeft, bandTop, pageNumber, page);
}

} // namespace

std::vector<TQRPrintedLine> WrapMemoLine(const TQRFont &font, const AnsiString &line, double width)
{
    const QString text = AnsiToQString(line);
    double lastWidth = 0;
    auto fits = [&](const QString &s) {
        // Blanks at the end of a printed line take no room.
        qsizetype end = s.size();
        while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
            --end;
        const double w = TextWidth(font, end == s.size() ? s : s.left(end));
        if (w > width + kEpsilon)
            return false;
        lastWidth = w;
        return true;
    };
    if (fits(text))
        return {{line, lastWidth}};

    // Words end after a blank or a hyphen. Windows-1252 keeps one byte per
    // character, so offsets in text are offsets in line.
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('-') || i + 1 == text.size())
            ends.push_back(i + 1);

    std::vector<TQRPrintedLine> out;
    qsizetype start = 0;
    std::size_t w = 0;
    while (start < text.size()) {
        // Longest run of whole words from start that fits.
        qsizetype take = 0;
        double takeWidth = 0;
        while (w < ends.size() && fits(text.mid(start, ends[w] - start))) {
            take = ends[w] - start;
            takeWidth = lastWidth;
            ++w;
        }
        if (take == 0) {
            // One word wider than the memo: break it after the last character
            // that fits, at least one character per printed line.
            const qsizetype wordEnd = ends[w];
            take = 1;
            takeWidth = TextWidth(font, text.mid(start, 1));
            while (start + take < wordEnd && fits(text.mid(start, take + 1))) {
                ++take;
                takeWidth = lastWidth;
            }
            if (start + take == wordEnd)
                ++w;
        }
        out.push_back({line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(take)),
                       takeWidth});
        start += take;
    }
    return out;
}

std::vector<TQRPage> TQuickRep::GeneratePages(const std::function<bool()> &cancelled) const
{
    const TQRBand *title = nullptr, *detail = nullptr, *footer = nullptr;
    for (const TQRBand *band : bands_) {
        if (band->BandType == rbTitle && !title) title = band;
        if (band->BandType == rbDetail && !detail) detail = band;
        if (band->BandType == rbPageFooter && !footer) footer = band;
    }
    const TQRMemo *memo = nullptr;
    if (detail)
        for (const TQRPrintable *control : detail->Controls())
            if (auto *m = dynamic_cast<const TQRMemo *>(control); m && !memo)
                memo = m;

    const double paperWidth = Page.PaperWidth(), paperLength = Page.PaperLength();
    const double bandLeft = Page.LeftMargin;
    const double widen = paperWidth - Page.Width;
    const double bottom = paperLength - Page.BottomMargin;
    const double footerTop = footer ? bottom - footer->Size.Height : bottom;

    std::vector<TQRPage> pages;
    auto newPage = [&] {
        TQRPage page;
        page.Number = static_cast<int>(pages.size()) + 1;
        page.Width = paperWidth;
        page.Height = paperLength;
        pages.push_back(std::move(page));
        return Page.TopMargin;
    };
    auto finishPage = [&](bool last) {
        TQRPage &page = pages.back();
        if (footer && (!last || Options.LastPageFooter))
            PlaceBand(*footer, widen, bandLeft, footerTop, page.Number, page);
    };

    double y = newPage();
    if (title) {
        PlaceBand(*title, widen, bandLeft, y, 1, pages.back());
        y += title->Size.Height;
    }
    if (detail && (PrintIfEmpty || memo)) {
        PlaceBand(*detail, widen, bandLeft, y, 1, pages.back());
        if (memo) {
            const QFontMetricsF &m = QRMetrics(memo->Font);
            const double lineHeight = QRDeviceToTenths(m.ascent() + m.descent());
            const double ascent = QRDeviceToTenths(m.ascent());
            const double memoLeft = bandLeft + memo->Size.Left;
            double lineTop = y + memo->Size.Top;
            double memoBottom = lineTop + memo->Size.Height;
            double bandBottom = y + detail->Size.Height;
            const TStrings &lines = *memo->Lines;
            for (int i = 0; i < lines.Count(); ++i) {
                const AnsiString &line = lines.Get(i);
                const std::vector<TQRPrintedLine> printed =
                    memo->WordWrap
                        ? WrapMemoLine(memo->Font, line, memo->Size.Width)
                        : std::vector<TQRPrintedLine>{{line, TextWidth(memo->Font, AnsiToQString(line))}};
                for (const TQRPrintedLine &piece : printed) {
                    if (lineTop + lineHeight > memoBottom + kEpsilon) {
                        // Grow by one line while the band stays above the footer;
                        // otherwise the line goes whole to the next page.
                        if (!memo->AutoStretch || bandBottom + lineHeight > footerTop + kEpsilon) {
                            finishPage(false);
                            if (cancelled && cancelled())
                                return {};
                            y = newPage();
                            lineTop = y + memo->Size.Top;
                            memoBottom = lineTop + memo->Size.Height;
                            bandBottom = y + detail->Size.Height;
                        } else {
                            memoBottom += lineHeight;
                            bandBottom += lineHeight;
                        }
                    }
                    TQRDrawItem item;
                    item.Left = memoLeft;
                    item.Top = lineTop;
                    item.Width = piece.Width;
                    item.Height = lineHeight;
                    item.Ascent = ascent;
                    item.Font = memo->Font;
                    item.Text = piece.Text;
                    pages.back().Items.push_back(std::move(item));
                    lineTop += lineHeight;
                }
            }
        }
    }
    finishPage(true);
    return pages;
}

// Inner parts of the report pack shared between its files.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPrinterInfo>

#include "QuickRpt.h"

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

// A font as the pack keeps its measures: name, size and weight.
struct QRFontKey {
    AnsiString name;
    double size;
    bool bold;
    bool operator<(const QRFontKey &o) const { return std::tie(name, size, bold) < std::tie(o.name, o.size, o.bold); }
};

// Makes "Arial" and "Courier New" resolve to their metric-compatible faces.
void QRInstallFontSubstitutes();
// The font as laid out (points; no hinting, so widths scale with the device).
QFont QRQFont(const TQRFont &font);
// Metrics of the font at the fixed layout resolution (cached).
const QFontMetricsF &QRMetrics(const TQRFont &font);
double QRDeviceToTenths(double metricPixels);

// One font's measures of Windows-1252 text, taken once at the metric
// resolution: each character's advance, and the font's pair adjustments when
// it kerns. A line's width is then a sum instead of a shaping of the line; the
// sums are exact, so they equal what shaping the whole line gives.
class QRFontTable {
public:
    explicit QRFontTable(const QFont &font);
    // Whether the table measures every byte; controls are left out, since a
    // tab's advance depends on where it stands: such text is shaped whole.
    bool Covers(const char *text, std::size_t length) const;
    double Advance(unsigned char c) const { return advance_[c]; }  // metric pixels
    double Pair(unsigned char a, unsigned char b) const
    {
        return pairs_.empty() ? 0 : pairs_[std::size_t(a) * 256 + b];
    }
    bool Kerns() const { return !pairs_.empty(); }
    // Metric pixels; text must be covered.
    double Width(const char *text, std::size_t length) const;
    double Ascent() const { return ascent_; }
    double Descent() const { return descent_; }

private:
    double advance_[256] = {};
    bool covered_[256] = {};
    std::vector<double> pairs_;
    double ascent_ = 0, descent_ = 0;
};
// The table of the font as laid out (cached).
const QRFontTable &QRTable(const TQRFont &font);

// Where one memo line's printed lines start and end, and their widths.
struct TQRPrintedLine {
    std::uint32_t Offset = 0, Length = 0;
    double Width = 0;  // without the blanks at its end
};
// Breaks one memo line into the printed lines that fit width, measuring it once.
void WrapMemoLine(const TQRFont &font, const AnsiString &line, double width, std::vector<TQRPrintedLine> &out);

// The page breaks of a report, found in one pass over its lines; any page can
// then be made from them, so printing needs no list of every page.
class QRPagePlan {
public:
    QRPagePlan(const TQuickRep &report, const std::function<bool()> &cancelled = {});
    bool Cancelled() const { return cancelled_; }
    int PageCount() const { return static_cast<int>(pageStart_.size()); }
    // Page number (1 to PageCount) into page, replacing what it held.
    void MakePage(int number, TQRPage &page) const;

private:
    struct Piece {
        int line;
        TQRPrintedLine printed;
    };
    const TQRBand *title_ = nullptr, *detail_ = nullptr, *footer_ = nullptr;
    const TQRMemo *memo_ = nullptr;
    bool placeDetail_ = false, lastPageFooter_ = false;
    double paperWidth_ = 0, paperLength_ = 0, bandLeft_ = 0, widen_ = 0, topMargin_ = 0, footerTop_ = 0;
    double lineHeight_ = 0, ascent_ = 0;
    std::vector<Piece> pieces_;
    std::vector<std::size_t> pageStart_;  // first piece of each page
    bool cancelled_ = false;
};

// Reads the default printer's settings: its name, or empty when no printer is
// installed. Raises EPrinter when printers exist but no usable default does.
AnsiString QRDefaultPrinterName();
// The printer the settings name, else the system's default (null: none).
QPrinterInfo QRChosenPrinter(const TQRPrinterSettings &settings);

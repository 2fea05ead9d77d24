// Inner parts of the report pack shared between its files.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPrinterInfo>

#include "QuickRpt.h"

// Makes "Arial" and "Courier New" resolve to their metric-compatible faces.
void QRInstallFontSubstitutes();
// The font as laid out (points; no hinting, so widths scale with the device).
QFont QRQFont(const TQRFont &font);
// Metrics of the font at the fixed layout resolution (cached).
const QFontMetricsF &QRMetrics(const TQRFont &font);
double QRDeviceToTenths(double metricPixels);

struct TQRPrintedLine {
    AnsiString Text;
    double Width = 0;  // without the blanks at its end
};
// Breaks one memo line into the printed lines that fit width.
std::vector<TQRPrintedLine> WrapMemoLine(const TQRFont &font, const AnsiString &line, double width);

// Reads the default printer's settings: its name, or empty when no printer is
// installed. Raises EPrinter when printers exist but no usable default does.
AnsiString QRDefaultPrinterName();
// The printer the settings name, else the system's default (null: none).
QPrinterInfo QRChosenPrinter(const TQRPrinterSettings &settings);

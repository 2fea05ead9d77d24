// The one routine that draws a laid-out page, whatever the device.
#include "QuickRpt.h"
#include "qr_private.h"

#include <QPaintDevice>
#include <QPainter>

void PaintPage(QPainter &painter, const TQRPage &page, const QRectF &target)
{
    if (page.Width <= 0 || page.Height <= 0 || target.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / page.Width, target.height() / page.Height);
    painter.fillRect(QRectF(0, 0, page.Width, page.Height), Qt::white);
    painter.setPen(Qt::black);

    // Fonts are sized in points against the device's resolution; this makes
    // one point come out as 254/72 of the painter's units (tenths of a mm).
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    for (const TQRDrawItem &item : page.Items) {
        if (item.Kind == TQRItemKind::Rule) {
            painter.fillRect(QRectF(item.Left, item.Top, item.Width, item.Height), Qt::black);
            continue;
        }
        QFont font = QRQFont(item.Font);
        font.setPointSizeF(item.Font.Size * 254.0 / dpi);
        painter.setFont(font);
        painter.drawText(QPointF(item.Left, item.Top + item.Ascent), AnsiToQString(item.Text));
    }
    painter.restore();
}

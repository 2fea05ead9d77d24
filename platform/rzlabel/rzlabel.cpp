/*
 * Draws a single-line caption, flat or engraved, and keeps the widget's size in step with it. A
 * new caption, a font change or a call to SetAutoSize leads to AdjustBounds, which applies the
 * size that sizeHint works out with the same text flags as the painting.
 */
#include "RzLabel.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
}

TRzLabel::TRzLabel(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TRzLabel::SetCaptionText(const QString &caption)
{
    caption_ = caption;
    AdjustBounds();
    update();
}

void TRzLabel::SetTextStyle(TTextStyle style)
{
    textStyle_ = style;
    update();
}

void TRzLabel::SetAutoSize(bool on)
{
    autoSize_ = on;
    AdjustBounds();
}

QSize TRzLabel::sizeHint() const
{
    // The caption's width by the font's line height.
    const QFontMetrics m = fontMetrics();
    return QSize(m.size(TextFlags, caption_).width(), m.height());
}

void TRzLabel::AdjustBounds()
{
    if (autoSize_)
        resize(sizeHint());
}

void TRzLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
    QWidget::changeEvent(event);
}

void TRzLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setFont(font());
    const QRect r = rect();
    // The light copy goes one pixel down and right, the dark one up and left; the text itself
    // comes last so that it covers both.
    if (textStyle_ == tsRecessed) {
        p.setPen(pal.color(QPalette::Light));
        p.drawText(r.translated(1, 1), TextFlags, caption_);
        p.setPen(pal.color(QPalette::Dark));
        p.drawText(r.translated(-1, -1), TextFlags, caption_);
    }
    p.setPen(isEnabled() ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(r, TextFlags, caption_);
}

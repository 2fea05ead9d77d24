// The engraved label: a caption drawn three times (highlight, shadow, text) so
// that it looks cut into the window's surface.
#pragma once

#include <QWidget>

#include "vcl.h"

class TRzLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ CaptionText WRITE SetCaptionText)
    Q_PROPERTY(TTextStyle TextStyle READ TextStyle WRITE SetTextStyle)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
public:
    // Plain text, or the engraved look (the default).
    enum TTextStyle { tsNone, tsRecessed };
    Q_ENUM(TTextStyle)

    explicit TRzLabel(QWidget *parent = nullptr);

    AnsiString Caption() const { return QStringToAnsi(caption_); }
    void SetCaption(const AnsiString &caption) { SetCaptionText(AnsiToQString(caption)); }
    QString CaptionText() const { return caption_; }
    void SetCaptionText(const QString &caption);

    TTextStyle TextStyle() const { return textStyle_; }
    void SetTextStyle(TTextStyle style);
    bool AutoSize() const { return autoSize_; }
    // On: the label takes the size of its caption in its font.
    void SetAutoSize(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void AdjustBounds();

    QString caption_;
    TTextStyle textStyle_ = tsRecessed;
    bool autoSize_ = true;
};

// The engraved label.
#include <QtTest>

#include "RzLabel.h"
#include "vcl_test_main.h"

class tst_RzLabel : public QObject {
    Q_OBJECT

private slots:
    void autoSize();
    void engraved();
    void focus();
};

void tst_RzLabel::autoSize()
{
    TRzLabel label;
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    label.setFont(f);
    label.SetCaption("BDE 32 Aliases");
    const QFontMetrics m(f);
    QCOMPARE(label.size(), QSize(m.horizontalAdvance(QStringLiteral("BDE 32 Aliases")), m.height()));
    // A bigger font makes a bigger label.
    f.setPixelSize(22);
    label.setFont(f);
    QCOMPARE(label.height(), QFontMetrics(f).height());
}

void tst_RzLabel::engraved()
{
    TRzLabel label;
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(20);
    // Whole pixels, so that each drawing's colour can be told apart.
    f.setStyleStrategy(QFont::NoAntialias);
    label.setFont(f);
    label.SetCaption("I");
    label.SetAutoSize(false);
    label.resize(label.sizeHint() + QSize(4, 4));
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(pal);
    QCOMPARE(label.TextStyle(), TRzLabel::tsRecessed);
    const QImage image = label.grab().toImage();

    // Find the text's vertical stroke in the last, window-text drawing.
    int textColumn = -1, textRow = -1;
    for (int y = 0; y < image.height() && textColumn < 0; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0)) {
                textColumn = x;
                textRow = y + 4;
                break;
            }
    QVERIFY(textColumn > 0);
    // The background is the window colour; the highlight shows right of and
    // below the stroke, the shadow left of and above it.
    QCOMPARE(image.pixel(image.width() - 1, 0), qRgb(0xC0, 0xC0, 0xC0));
    int right = textColumn;
    while (image.pixel(right, textRow) == qRgb(0, 0, 0))
        ++right;
    QCOMPARE(image.pixel(right, textRow), qRgb(0xFF, 0xFF, 0xFF));
    QCOMPARE(image.pixel(textColumn - 1, textRow), qRgb(0x80, 0x80, 0x80));
}

void tst_RzLabel::focus()
{
    TRzLabel label;
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);
}

VCL_TEST_MAIN(tst_RzLabel)
#include "tst_rzlabel.moc"

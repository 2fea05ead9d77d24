// The one routine that draws a laid-out page, whatever the device.
#include "QuickRpt.h"
#include "qr_private.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <map>
#include <memory>

namespace {

constexpr double kTenthsPerPoint = 254.0 / 72;

// One font's glyphs for the bytes of Windows-1252, looked up once, so a page
// is drawn from glyph runs placed by the layout's own advances rather than by
// shaping its text again at every paint.
struct GlyphTable {
    QRawFont font;  // sized in tenths of a millimetre
    quint32 glyph[256] = {};
    bool blank[256] = {};
    bool drawable[256] = {};
};

// Fonts come from loaded files too; past this many, text is shaped as drawn.
constexpr std::size_t kMaxGlyphTables = 64;

const GlyphTable *Glyphs(const TQRFont &font)
{
    static std::map<QRFontKey, std::unique_ptr<GlyphTable>> cache;
    const QRFontKey key{font.Name, font.Size, font.Bold};
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    if (cache.size() >= kMaxGlyphTables)
        return nullptr;
    auto table = std::make_unique<GlyphTable>();
    table->font = QRawFont::fromFont(QRQFont(font));
    if (table->font.isValid()) {
        table->font.setPixelSize(font.Size * kTenthsPerPoint);
        const QRFontTable &measures = QRTable(font);
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            if (!measures.Covers(&byte, 1))
                continue;
            const QList<quint32> glyphs = table->font.glyphIndexesForString(AnsiToQString(AnsiString(1, byte)));
            // A character the face lacks comes from another font: shaped.
            if (glyphs.size() != 1 || glyphs[0] == 0)
                continue;
            table->glyph[c] = glyphs[0];
            table->blank[c] = table->font.pathForGlyph(glyphs[0]).isEmpty();
            table->drawable[c] = true;
        }
    }
    return cache.emplace(key, std::move(table)).first->second.get();
}

struct Run {
    const TQRFont *font;
    const GlyphTable *glyphs;  // null: shape the text
    const QRFontTable *measures;
    QList<quint32> indexes;
    QList<QPointF> positions;
};

// A run is drawn once it holds this many glyphs, so a page of any size
// (a loaded one may hold much text) costs little memory to draw.
constexpr qsizetype kMaxRunGlyphs = 8192;

void DrawRun(QPainter &painter, Run &run)
{
    if (run.indexes.isEmpty())
        return;
    QGlyphRun glyphs;
    glyphs.setRawFont(run.glyphs->font);
    glyphs.setGlyphIndexes(run.indexes);
    glyphs.setPositions(run.positions);
    painter.drawGlyphRun(QPointF(0, 0), glyphs);
    run.indexes.clear();
    run.positions.clear();
}

// Adds item to run; false when some character must be shaped instead.
bool AddToRun(const TQRDrawItem &item, Run &run)
{
    if (!run.glyphs)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(item.Text.data());
    const std::size_t n = item.Text.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!run.glyphs->drawable[p[i]])
            return false;
    const QRFontTable &measures = *run.measures;
    const double baseline = item.Top + item.Ascent;
    double x = 0;  // metric pixels from the item's left edge, as laid out
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            x += measures.Pair(p[i - 1], p[i]);
        if (!run.glyphs->blank[p[i]]) {
            run.indexes.push_back(run.glyphs->glyph[p[i]]);
            run.positions.push_back(QPointF(item.Left + QRDeviceToTenths(x), baseline));
        }
        x += measures.Advance(p[i]);
    }
    return true;
}

} // namespace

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
    std::vector<Run> runs;  // one per font on the page
    std::size_t last = 0;
    for (const TQRDrawItem &item : page.Items) {
        if (item.Kind == TQRItemKind::Rule) {
            painter.fillRect(QRectF(item.Left, item.Top, item.Width, item.Height), Qt::black);
            continue;
        }
        // Items mostly follow one another in one font: try the last one first.
        auto sameFont = [&item](const Run &r) {
            return r.font->Name == item.Font.Name && r.font->Size == item.Font.Size && r.font->Bold == item.Font.Bold;
        };
        if (last >= runs.size() || !sameFont(runs[last])) {
            last = 0;
            while (last < runs.size() && !sameFont(runs[last]))
                ++last;
            if (last == runs.size()) {
                const GlyphTable *glyphs = Glyphs(item.Font);
                runs.push_back({&item.Font, glyphs, glyphs ? &QRTable(item.Font) : nullptr, {}, {}});
            }
        }
        Run &run = runs[last];
        if (AddToRun(item, run)) {
            if (run.indexes.size() >= kMaxRunGlyphs)
                DrawRun(painter, run);
            continue;
        }
        QFont font = QRQFont(item.Font);
        font.setPointSizeF(item.Font.Size * 254.0 / dpi);
        painter.setFont(font);
        painter.drawText(QPointF(item.Left, item.Top + item.Ascent), AnsiToQString(item.Text));
    }
    for (Run &run : runs)
        DrawRun(painter, run);
    painter.restore();
}

// Page files: the laid-out pages as the preview shows them.
//
// Little-endian; "\x89QRP\r\n\x1a\n", format version, title, font table,
// pages with their items, then the trailer "QRPEND". Every count is checked
// against a fixed bound and against the bytes left, so a hostile file can make
// the reader allocate no more than about its own size.
#include "QuickRpt.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

constexpr char kMagic[8] = {'\x89', 'Q', 'R', 'P', '\r', '\n', '\x1a', '\n'};
constexpr char kTrailer[6] = {'Q', 'R', 'P', 'E', 'N', 'D'};
constexpr quint32 kVersion = 1;

constexpr quint32 kMaxTitle = 4096;
constexpr quint32 kMaxFonts = 256;
constexpr quint32 kMaxFontName = 256;
constexpr quint32 kMaxPages = 1000000;
constexpr quint32 kMaxText = 65536;

// A page holds only what a page of the pack can, so that painting any page
// read costs about what painting the pack's own fullest page costs.
//
// The pack's one paper is A4, either way up (tenths of a millimetre).
constexpr double kMaxPaper = 2970;
// The sizes its report's controls use: the footer's notice 8 points, the
// title 12 points.
constexpr double kMinPoints = 8, kMaxPoints = 12;
// A run is one line: at most the widest page over the narrowest glyph of its
// faces (about 0.19 em) at the smallest size, some 550 characters.
constexpr quint32 kMaxRun = static_cast<quint32>(kMaxPaper / (0.19 * kMinPoints * 254 / 72)) + 1;
// Lines are stacked: at most the page's height over the smallest line
// (8 points, about 3.15 mm), 94, with the footer's rule and its labels.
constexpr quint32 kMaxItems = 100;
// The fullest page the pack lays out holds 70 items and some 5,400
// characters: 66 memo lines of 82 (10-point Courier over 174.89 mm), the
// footer's labels; a little room beyond that.
constexpr quint32 kMaxPageChars = 6144;
constexpr qsizetype kMinPageBytes = 4 + 8 + 8 + 4;
constexpr qsizetype kMinItemBytes = 1 + 5 * 8;

const char *const kNotOurs = "This is not a QuickReport file";
const char *const kDamaged = "The QuickReport file is damaged or incomplete";
const char *const kNewer = "The QuickReport file was made by a newer version";

class Writer {
public:
    void Bytes(const void *p, std::size_t n) { out.append(static_cast<const char *>(p), static_cast<qsizetype>(n)); }
    void U8(quint8 v) { out.append(static_cast<char>(v)); }
    void U32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<quint8>(v >> (8 * i)));
    }
    void F64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
            U8(static_cast<quint8>(bits >> (8 * i)));
    }
    void Str(const AnsiString &s)
    {
        U32(static_cast<quint32>(s.size()));
        Bytes(s.data(), s.size());
    }
    QByteArray out;
};

class Reader {
public:
    explicit Reader(const QByteArray &data) : p_(data.constData()), left_(data.size()) {}
    qsizetype Left() const { return left_; }
    bool Bytes(void *dst, qsizetype n)
    {
        if (n < 0 || n > left_)
            return false;
        std::memcpy(dst, p_, static_cast<std::size_t>(n));
        p_ += n;
        left_ -= n;
        return true;
    }
    bool U8(quint8 &v) { return Bytes(&v, 1); }
    bool U32(quint32 &v)
    {
        unsigned char b[4];
        if (!Bytes(b, 4))
            return false;
        v = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
        return true;
    }
    bool F64(double &v, double lo, double hi)
    {
        unsigned char b[8];
        if (!Bytes(b, 8))
            return false;
        quint64 bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | b[i];
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) && v >= lo && v <= hi;
    }
    bool Str(AnsiString &s, quint32 max)
    {
        quint32 n;
        if (!U32(n) || n > max || n > left_)
            return false;
        s.assign(p_, n);
        p_ += n;
        left_ -= n;
        return true;
    }

private:
    const char *p_;
    qsizetype left_;
};

struct FontKey {
    AnsiString name;
    double size;
    bool bold;
    bool operator<(const FontKey &o) const { return std::tie(name, size, bold) < std::tie(o.name, o.size, o.bold); }
};

} // namespace

QByteArray WritePageFile(const AnsiString &title, const std::vector<TQRPage> &pages)
{
    std::map<FontKey, quint32> index;
    std::vector<TQRFont> fonts;
    for (const TQRPage &page : pages)
        for (const TQRDrawItem &item : page.Items)
            if (item.Kind == TQRItemKind::Text) {
                const FontKey key{item.Font.Name, item.Font.Size, item.Font.Bold};
                if (index.emplace(key, static_cast<quint32>(fonts.size())).second)
                    fonts.push_back(item.Font);
            }

    Writer w;
    w.Bytes(kMagic, sizeof kMagic);
    w.U32(kVersion);
    w.Str(title);
    w.U32(static_cast<quint32>(fonts.size()));
    for (const TQRFont &font : fonts) {
        w.Str(font.Name);
        w.F64(font.Size);
        w.U8(font.Bold ? 1 : 0);
    }
    w.U32(static_cast<quint32>(pages.size()));
    for (const TQRPage &page : pages) {
        w.U32(static_cast<quint32>(page.Number));
        w.F64(page.Width);
        w.F64(page.Height);
        w.U32(static_cast<quint32>(page.Items.size()));
        for (const TQRDrawItem &item : page.Items) {
            w.U8(static_cast<quint8>(item.Kind));
            w.F64(item.Left);
            w.F64(item.Top);
            w.F64(item.Width);
            w.F64(item.Height);
            w.F64(item.Ascent);
            if (item.Kind == TQRItemKind::Text) {
                w.U32(index.at(FontKey{item.Font.Name, item.Font.Size, item.Font.Bold}));
                w.Str(item.Text);
            }
        }
    }
    w.Bytes(kTrailer, sizeof kTrailer);
    return w.out;
}

bool ReadPageFile(const QByteArray &data, AnsiString &title, std::vector<TQRPage> &pages, AnsiString &error)
{
    Reader r(data);
    char magic[sizeof kMagic];
    if (!r.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) {
        error = kNotOurs;
        return false;
    }
    quint32 version;
    if (!r.U32(version)) {
        error = kDamaged;
        return false;
    }
    if (version != kVersion) {
        error = version > kVersion ? kNewer : kDamaged;
        return false;
    }

    auto damaged = [&] {
        error = kDamaged;
        return false;
    };
    constexpr double kSlack = 0.01;
    AnsiString readTitle;
    quint32 fontCount;
    if (!r.Str(readTitle, kMaxTitle) || !r.U32(fontCount) || fontCount > kMaxFonts)
        return damaged();
    std::vector<TQRFont> fonts(fontCount);
    for (TQRFont &font : fonts) {
        quint8 bold;
        if (!r.Str(font.Name, kMaxFontName) || !r.F64(font.Size, kMinPoints, kMaxPoints) || !r.U8(bold)
            || bold > 1)
            return damaged();
        font.Bold = bold != 0;
    }
    quint32 pageCount;
    if (!r.U32(pageCount) || pageCount == 0 || pageCount > kMaxPages
        || static_cast<qsizetype>(pageCount) > r.Left() / kMinPageBytes)
        return damaged();
    std::vector<TQRPage> readPages(pageCount);
    for (TQRPage &page : readPages) {
        quint32 number, itemCount;
        if (!r.U32(number) || number > kMaxPages || !r.F64(page.Width, 1, kMaxPaper)
            || !r.F64(page.Height, 1, kMaxPaper) || !r.U32(itemCount) || itemCount > kMaxItems
            || static_cast<qsizetype>(itemCount) > r.Left() / kMinItemBytes)
            return damaged();
        page.Number = static_cast<int>(number);
        page.Items.resize(itemCount);
        // Items lie within the page; a little slack for rounding.
        const double right = page.Width + kSlack, bottom = page.Height + kSlack;
        quint32 pageChars = 0;
        for (TQRDrawItem &item : page.Items) {
            quint8 kind;
            if (!r.U8(kind) || (kind != quint8(TQRItemKind::Text) && kind != quint8(TQRItemKind::Rule)))
                return damaged();
            item.Kind = static_cast<TQRItemKind>(kind);
            if (!r.F64(item.Left, -kSlack, right) || !r.F64(item.Top, -kSlack, bottom)
                || !r.F64(item.Width, 0, right - item.Left) || !r.F64(item.Height, 0, bottom - item.Top)
                || !r.F64(item.Ascent, 0, kMaxPaper))
                return damaged();
            if (item.Kind == TQRItemKind::Text) {
                quint32 font;
                if (!r.U32(font) || font >= fontCount || !r.Str(item.Text, kMaxText))
                    return damaged();
                item.Font = fonts[font];
                // Blanks at a run's end draw nothing, yet cost as much to lay
                // out as any character: they are dropped (a memo line may end
                // in any number of them).
                item.Text.resize(item.Text.find_last_not_of(' ') + 1);
                pageChars += static_cast<quint32>(item.Text.size());
                if (item.Text.size() > kMaxRun || pageChars > kMaxPageChars)
                    return damaged();
            }
        }
    }
    char trailer[sizeof kTrailer];
    if (!r.Bytes(trailer, sizeof trailer) || std::memcmp(trailer, kTrailer, sizeof trailer) != 0 || r.Left() != 0)
        return damaged();
    title = std::move(readTitle);
    pages = std::move(readPages);
    return true;
}

/*
 * Converts text between Windows-1252 and Qt strings, and turns the clock and the user's locale
 * into date and time text. Every conversion goes through one iconv loop that substitutes what it
 * cannot convert. ReadFormatSettings translates the locale's strftime-style patterns into picture
 * formats such as dd/mm/yyyy, with the separators and AM/PM texts kept apart. The formatter later
 * puts those back in place of '/', ':' and AMPM, so both sides must agree on these marks.
 */
#include "vcl_core.h"

#include <QString>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

// ---------------------------------------------------------------- encodings

namespace {

// Converts with iconv; a byte sequence the source encoding does not define is
// replaced by `replacement` (already in the target encoding) and skipped.
std::string convert(const char *to, const char *from, const std::string &in,
                    const std::string &replacement, size_t badInputStep)
{
    // When iconv does not know the pair of encodings, the input comes back unconverted.
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    std::string out;
    // Four output bytes for each input byte is enough for one-byte text going to UTF-8 or UTF-8
    // going to UTF-32; the 16 keeps the buffer from being empty.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        // On failure iconv leaves src at the start of the sequence it stopped on and dst after
        // what it has written, so the next round resumes there without losing output.
        if (::iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            // The offset has to be taken before the resize, which may move the buffer and leave
            // dst dangling.
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: an undefined or cut-off sequence.
        const size_t step = std::min(badInputStep, srcLeft);
        src += step;
        srcLeft -= step;
        if (dstLeft < replacement.size()) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2 + replacement.size());
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        dst = std::copy(replacement.begin(), replacement.end(), dst);
        dstLeft -= replacement.size();
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    ::iconv_close(cd);
    return out;
}

} // namespace

QString AnsiToQString(const AnsiString &s)
{
    // Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined: they show as U+FFFD.
    return QString::fromStdString(convert("UTF-8", "WINDOWS-1252", s, "\xEF\xBF\xBD", 1));
}

// The detour through UTF-32 makes each character one unit of fixed size. Read straight from UTF-8,
// a two-byte letter such as a Greek omega would be skipped byte by byte and leave two question
// marks instead of one.
AnsiString QStringToAnsi(const QString &s)
{
    // A character Windows-1252 cannot hold becomes "?" (one UTF-32 unit is 4 bytes).
    const QByteArray utf8 = s.toUtf8();
    const std::string utf32 = convert("UTF-32LE", "UTF-8", utf8.toStdString(), "?\0\0\0", 1);
    return convert("WINDOWS-1252", "UTF-32LE", utf32, "?", 4);
}

// ---------------------------------------------------------------- file paths

AnsiString ExtractFilePath(const AnsiString &fileName)
{
    const auto pos = fileName.rfind(PathDelim);
    // The delimiter stays on the result, so a file name can be appended directly; a name without
    // one gives an empty path.
    return pos == AnsiString::npos ? AnsiString() : fileName.substr(0, pos + 1);
}

// ---------------------------------------------------------------- date and time

TDateTime Now()
{
    using namespace std::chrono;
    // A single clock reading feeds both the calendar fields and the milliseconds, so they describe
    // the same moment.
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    TDateTime dt;
    dt.Year = local.tm_year + 1900;
    dt.Month = local.tm_mon + 1;
    dt.Day = local.tm_mday;
    dt.Hour = local.tm_hour;
    dt.Minute = local.tm_min;
    dt.Second = local.tm_sec;
    dt.MSec = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return dt;
}

namespace {

// Owns a private locale object, so the process-wide locale is left alone. It is handed on by
// reference, because a copy would free loc twice.
struct TimeLocale {
    locale_t loc;
    TimeLocale()
    {
        // The empty name selects the locale from the user's environment. LC_CTYPE is needed
        // besides LC_TIME because CODESET is read from it.
        loc = ::newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", nullptr);
        if (!loc)
            loc = ::newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", nullptr);
    }
    ~TimeLocale() { ::freelocale(loc); }
    // Returns a copy, since nl_langinfo_l's own buffer may be overwritten by a later call or go
    // away with the locale.
    std::string item(nl_item what) const { return ::nl_langinfo_l(what, loc); }
    // Locale texts are in the locale's own code set; the settings hold ANSI text.
    std::string ansi(nl_item what) const
    {
        return convert("WINDOWS-1252", ::nl_langinfo_l(CODESET, loc), item(what), "?", 1);
    }
};

// Expands the composite conversions so that only single fields remain.
std::string expandComposites(const std::string &fmt, const TimeLocale &tl)
{
    std::string out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            continue;
        }
        size_t j = i + 1;
        while (j < fmt.size() && (fmt[j] == '-' || fmt[j] == '_' || fmt[j] == '0' || fmt[j] == 'E' || fmt[j] == 'O'))
            ++j;
        // Flags with no conversion letter after them are dropped.
        if (j >= fmt.size())
            break;
        switch (fmt[j]) {
        case 'D': out += "%m/%d/%y"; break;
        case 'F': out += "%Y-%m-%d"; break;
        case 'T': out += "%H:%M:%S"; break;
        case 'R': out += "%H:%M"; break;
        case 'r': out += tl.item(T_FMT_AMPM); break;
        case 'x': out += tl.item(D_FMT); break;
        case 'X': out += tl.item(T_FMT); break;
        // Single fields keep their flags, because the callers read '-' and '_' to decide on
        // padding.
        default: out.append(fmt, i, j - i + 1); break;
        }
        i = j;
    }
    return out;
}

} // namespace

TFormatSettings ReadFormatSettings()
{
    const TimeLocale tl;
    TFormatSettings fs;
    fs.TimeAMString = tl.ansi(AM_STR);
    fs.TimePMString = tl.ansi(PM_STR);

    // Short date: the locale's date fields in order, the first literal between
    // two fields taken as the date separator.
    const std::string dfmt = expandComposites(expandComposites(tl.item(D_FMT), tl), tl);
    std::string shortDate;
    bool haveSeparator = false;
    bool afterField = false;
    for (size_t i = 0; i < dfmt.size(); ++i) {
        if (dfmt[i] == '%' && i + 1 < dfmt.size()) {
            size_t j = i + 1;
            bool noPad = false;
            while (j < dfmt.size() && (dfmt[j] == '-' || dfmt[j] == '_' || dfmt[j] == '0' || dfmt[j] == 'E' || dfmt[j] == 'O')) {
                noPad = noPad || dfmt[j] == '-';
                ++j;
            }
            if (j >= dfmt.size())
                break;
            switch (dfmt[j]) {
            case 'd': shortDate += noPad ? "d" : "dd"; break;
            case 'e': shortDate += "d"; break;
            case 'm': shortDate += noPad ? "m" : "mm"; break;
            case 'y': shortDate += "yy"; break;
            case 'Y': case 'G': shortDate += "yyyy"; break;
            default: break;  // names of days or months have no short-date field
            }
            afterField = true;
            i = j;
            continue;
        }
        const char c = dfmt[i];
        // A space is not taken as the separator. "%d. %m. %Y" gives the separator '.' and the
        // format dd/" "mm/" "yyyy.
        if (afterField && !haveSeparator && c != ' ') {
            fs.DateSeparator = c;
            haveSeparator = true;
        }
        if (haveSeparator && c == fs.DateSeparator)
            shortDate += '/';
        else {
            // Other literals are quoted so that the formatter does not read a letter among them as
            // a field.
            shortDate += '"';
            shortDate += c;
            shortDate += '"';
        }
        afterField = false;
    }
    fs.ShortDateFormat = shortDate.empty() ? "mm/dd/yy" : shortDate;

    // Long time: the hour as the locale writes it, ":mm:ss", and the AM/PM text
    // before or after for a 12-hour clock.
    const std::string tfmt = expandComposites(expandComposites(tl.item(T_FMT), tl), tl);
    // These defaults give "hh:mm:ss" when the locale has no time format.
    bool twelveHour = false, leadingZero = true, ampmFirst = false, seenHour = false;
    for (size_t i = 0; i + 1 < tfmt.size(); ++i) {
        if (tfmt[i] != '%')
            continue;
        size_t j = i + 1;
        bool noPad = false;
        while (j < tfmt.size() && (tfmt[j] == '-' || tfmt[j] == '_' || tfmt[j] == '0' || tfmt[j] == 'E' || tfmt[j] == 'O')) {
            noPad = noPad || tfmt[j] == '-' || tfmt[j] == '_';
            ++j;
        }
        if (j >= tfmt.size())
            break;
        const char c = tfmt[j];
        if (c == 'H' || c == 'I' || c == 'k' || c == 'l') {
            seenHour = true;
            twelveHour = c == 'I' || c == 'l';
            // %k and %l pad with a space, not a zero, so they count as hours without a leading
            // zero: "%l:%M:%S %p" becomes "h:mm:ss AMPM".
            leadingZero = !noPad && (c == 'H' || c == 'I');
            // The time separator is the literal that follows the hour.
            if (j + 1 < tfmt.size() && tfmt[j + 1] != '%')
                fs.TimeSeparator = tfmt[j + 1];
        } else if (c == 'p' || c == 'P') {
            twelveHour = true;
            if (!seenHour)
                ampmFirst = true;
        }
        i = j;
    }
    const std::string hour = leadingZero ? "hh" : "h";
    // The hour is written alike for both clocks; the presence of AMPM is what tells the formatter
    // to count to twelve.
    if (!twelveHour)
        fs.LongTimeFormat = hour + ":mm:ss";
    else if (ampmFirst)
        fs.LongTimeFormat = "AMPM " + hour + ":mm:ss";
    else
        fs.LongTimeFormat = hour + ":mm:ss AMPM";
    return fs;
}

namespace {

std::string twoDigits(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// Walks the format once, treating a run of the same letter, in either case, as one field whose
// length selects the width. Day 5 is "5" for d and "05" for dd; the year 2024 is "24" for yy and
// "2024" for yyyy.
std::string formatWith(const std::string &fmt, const TDateTime &dt, const TFormatSettings &fs)
{
    std::string out;
    for (size_t i = 0; i < fmt.size();) {
        const char c = fmt[i];
        auto run = [&](char ch) {
            size_t n = 0;
            while (i + n < fmt.size() && (fmt[i + n] | 0x20) == ch)
                ++n;
            return n;
        };
        if (c == '"') {
            const auto end = fmt.find('"', i + 1);
            // An opening quote without a partner takes the rest of the format as literal text.
            out.append(fmt, i + 1, (end == std::string::npos ? fmt.size() : end) - i - 1);
            i = end == std::string::npos ? fmt.size() : end + 1;
        } else if (fmt.compare(i, 4, "AMPM") == 0) {
            out += dt.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
        } else if ((c | 0x20) == 'd') {
            const size_t n = run('d');
            out += n >= 2 ? twoDigits(dt.Day) : std::to_string(dt.Day);
            i += n;
        } else if ((c | 0x20) == 'y') {
            const size_t n = run('y');
            out += n >= 3 ? std::to_string(dt.Year) : twoDigits(dt.Year % 100);
            i += n;
        } else if ((c | 0x20) == 'h') {
            const size_t n = run('h');
            int h = dt.Hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (fmt.find("AMPM") != std::string::npos)
                h = h % 12 == 0 ? 12 : h % 12;
            out += n >= 2 ? twoDigits(h) : std::to_string(h);
            i += n;
        } else if ((c | 0x20) == 'm') {
            // Months in the date, minutes in the time.
            const size_t n = run('m');
            // The test covers the whole format and looks for a lowercase h, so one format cannot
            // hold both months and minutes. This is why the date and the time are formatted in
            // separate calls.
            const bool minutes = fmt.find('h') != std::string::npos;
            const int v = minutes ? dt.Minute : dt.Month;
            out += n >= 2 ? twoDigits(v) : std::to_string(v);
            i += n;
        } else if ((c | 0x20) == 's') {
            const size_t n = run('s');
            out += n >= 2 ? twoDigits(dt.Second) : std::to_string(dt.Second);
            i += n;
        } else if (c == '/') {
            out += fs.DateSeparator;
            ++i;
        } else if (c == ':') {
            out += fs.TimeSeparator;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

// A time of exactly midnight, to the second, leaves only the date in the text.
AnsiString DateTimeToStr(const TDateTime &dt, const TFormatSettings &settings)
{
    AnsiString text = formatWith(settings.ShortDateFormat, dt, settings);
    // Milliseconds are not looked at.
    if (dt.Hour != 0 || dt.Minute != 0 || dt.Second != 0)
        text += ' ' + formatWith(settings.LongTimeFormat, dt, settings);
    return text;
}

AnsiString DateTimeToStr(const TDateTime &dt)
{
    // The locale is opened and read again on each call; a caller with many dates can read the
    // settings once and use the other overload.
    return DateTimeToStr(dt, ReadFormatSettings());
}

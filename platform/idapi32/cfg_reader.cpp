/*
 * Reads a configuration text into branches, entries and aliases, and looks them up again without
 * regard to case. ReadConfig moves the text into the Config and feeds it line by line to a Reader,
 * which converts each part to code page 850 over its own bytes. Entries and index keys store
 * offsets into that text instead of copies, so the text must not be resized or moved about
 * afterwards. Entries of a branch form a chain of numbers, and CfgIndex finds aliases and branches
 * by a hash of the upper-case key. The first faulty line ends the reading and empties the Config.
 */
#include "cfg_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string_view>

namespace idapi {

namespace {

// Counted in code page 850 bytes, after conversion, so an accented letter counts as one.
constexpr std::size_t MaxAliasName = 31;

bool IsAscii(std::string_view s)
{
    // Eight bytes at a time: most lines are long runs of ASCII.
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        // Any byte of 0x80 or more has its top bit set, so one test covers all eight.
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// The length of the well-formed UTF-8 sequence at s[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view s, std::size_t i, std::uint32_t *codePoint = nullptr)
{
    // The caller must pass an i inside s, as the first byte is read before any length test.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
        n = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // Lead bytes C0 and C1 are left out: they could only begin an overlong form.
        n = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    // Written as a subtraction so that a sequence cut off by the end of the text is found before
    // its bytes are read.
    if (s.size() - i < n)
        return 0;
    // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
    // 0x20AC.
    for (std::size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (at(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points beyond Unicode.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = cp;
    return n;
}

// One iconv conversion, opened on first use.
class Converter {
public:
    // Keeps the pointers, not copies, so both names must outlive the converter.
    Converter(const char *to, const char *from) : to_(to), from_(from) {}
    ~Converter()
    {
        if (opened_ && cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts in whole. On a character without a counterpart, either stops and
    // answers false with its offset in badAt, or (replace) writes "?" for it.
    bool Convert(std::string_view in, std::string &out, std::size_t *badAt, bool replace)
    {
        out.clear();
        if (IsAscii(in)) {  // the same bytes in every code page used here
            out.assign(in);
            return true;
        }
        // Marked before the attempt, so a converter that cannot be opened is tried once and not
        // for every text.
        if (!opened_) {
            opened_ = true;
            cd_ = iconv_open(to_, from_);
        }
        // Without a converter even replacing fails; Recode relies on that answer to do its own
        // replacement.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            if (badAt)
                *badAt = 0;
            return false;
        }
        // Drops the state a previous conversion may have left, for instance one that stopped
        // halfway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // A generous first size that usually makes the growth below unnecessary.
        out.resize(in.size() * 4 + 4);
        char *src = const_cast<char *>(in.data());
        std::size_t srcLeft = in.size();
        char *dst = out.data();
        std::size_t dstLeft = out.size();
        while (srcLeft > 0) {
            if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
                break;
            // iconv has moved src and dst past what it converted, so the loop can carry on.
            // Growing may move the buffer, hence dst is rebuilt from the number of bytes already
            // written.
            if (errno == E2BIG) {
                const std::size_t used = static_cast<std::size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
                continue;
            }
            // EILSEQ or EINVAL: the character at src has no counterpart or is cut off.
            const std::size_t offset = in.size() - srcLeft;
            if (!replace) {
                if (badAt)
                    *badAt = offset;
                return false;
            }
            // The "?" needs room as well, and iconv may have stopped with the buffer exactly full.
            if (dstLeft == 0) {
                const std::size_t used = static_cast<std::size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
            }
            *dst++ = '?';
            --dstLeft;
            // A well-formed UTF-8 character is skipped whole and leaves a single "?", whatever its
            // length. A malformed byte, or a character of a single-byte page, is skipped as one
            // byte.
            std::size_t skip = Utf8Length(in, offset);
            if (skip == 0 || std::strcmp(from_, "UTF-8") != 0)
                skip = 1;
            src += skip;
            srcLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        // Cuts the spare room off again.
        out.resize(static_cast<std::size_t>(dst - out.data()));
        return true;
    }

private:
    const char *to_;
    const char *from_;
    bool opened_ = false;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Upper case for every CP 850 byte: ASCII letters, and the letters of Latin-1
// that CP 850 holds in both cases (the pairs found through iconv).
const std::array<unsigned char, 256> &FoldTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        // Every byte starts as its own upper case apart from a to z, so without iconv the table
        // still works for ASCII.
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 32 : b);
        iconv_t toUcs = iconv_open("UCS-4LE", "IBM850");
        iconv_t fromUcs = iconv_open("IBM850", "UCS-4LE");
        if (toUcs != reinterpret_cast<iconv_t>(-1) && fromUcs != reinterpret_cast<iconv_t>(-1)) {
            for (int b = 0x80; b < 256; ++b) {
                char in = static_cast<char>(b);
                unsigned char ucs[4] = {};
                char *src = &in, *dst = reinterpret_cast<char *>(ucs);
                std::size_t srcLeft = 1, dstLeft = 4;
                // A byte without a Unicode counterpart keeps folding to itself.
                if (iconv(toUcs, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
                    continue;
                const std::uint32_t cp = ucs[0] | (ucs[1] << 8) | (ucs[2] << 16) | (static_cast<std::uint32_t>(ucs[3]) << 24);
                // In Latin-1 the lower-case letters with a capital 0x20 below run from E0 to FE,
                // except F7, the division sign. FF is out because its capital lies outside
                // Latin-1.
                if (cp < 0xE0 || cp > 0xFE || cp == 0xF7)
                    continue;
                // Byte 0x82 is U+00E9; its capital U+00C9 is byte 0x90, so the table maps 0x82 to
                // 0x90.
                const std::uint32_t up = cp - 0x20;
                unsigned char upUcs[4] = {static_cast<unsigned char>(up), 0, 0, 0};
                char out = 0;
                src = reinterpret_cast<char *>(upUcs);
                dst = &out;
                srcLeft = 4;
                dstLeft = 1;
                // Where the page lacks the capital, the entry is left as it was.
                if (iconv(fromUcs, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
                    t[static_cast<std::size_t>(b)] = static_cast<unsigned char>(out);
            }
        }
        if (toUcs != reinterpret_cast<iconv_t>(-1))
            iconv_close(toUcs);
        if (fromUcs != reinterpret_cast<iconv_t>(-1))
            iconv_close(fromUcs);
        return t;
    }();
    return table;
}

// Byte for byte in upper case, as FoldTable has it.
bool SameFolded(std::string_view a, std::string_view b)
{
    // Folding replaces one byte by one byte, so texts of different lengths can never match.
    if (a.size() != b.size())
        return false;
    const auto &fold = FoldTable();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold[static_cast<unsigned char>(a[i])] != fold[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// Hashes the folded bytes, so keys that SameFolded calls equal, such as "Type" and "TYPE", get the
// same hash. SlotOf depends on that: it skips a slot whose hash differs.
std::uint32_t FoldedHash(std::string_view key)
{
    const auto &fold = FoldTable();
    // The length is part of the seed because the last word is padded with zeros.
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ key.size();
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    };
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        // Built by shifts, so the value does not depend on the machine's byte order.
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < 8; ++k)
            word |= static_cast<std::uint64_t>(fold[static_cast<unsigned char>(key[i + k])]) << (8 * k);
        mix(word);
    }
    std::uint64_t word = 0;
    for (std::size_t k = 0; i + k < key.size(); ++k)
        word |= static_cast<std::uint64_t>(fold[static_cast<unsigned char>(key[i + k])]) << (8 * k);
    mix(word);
    h *= 0x94D049BB133111EBu;
    // Folds the upper half in, because the slot is chosen from the lowest bits.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Reads the configuration in place: each text is converted over its own bytes
// (CP 850 is never longer than UTF-8) and ended with a NUL where its "=", "]"
// or line end was.
class Reader {
public:
    // The text must already be in the Config, since both searches below scan it at once. The
    // Reader works on the caller's objects, not on copies.
    Reader(Config &config, CfgError &error) : config_(config), text_(config.text), error_(error)
    {
        nextNul_ = NextNul(0);
        nextHigh_ = NextHigh(0);
    }

    // The line at begin, without its end; lines come in file order.
    bool Line(std::uint32_t begin, std::uint32_t length);
    // Counts from 1: ReadConfig raises it before handing over each line, and Fail reports it.
    std::size_t lineNo = 0;

private:
    bool Fail(std::string what)
    {
        error_.line = lineNo;
        error_.what = std::move(what);
        return false;
    }
    std::string_view View(std::uint32_t begin, std::uint32_t length) const { return {text_.data() + begin, length}; }
    // Converts utf8 (a part of the text not yet read) to CP 850; ASCII, the
    // usual case, stays where it is and anything else goes to oem.
    bool ToOem(std::string_view utf8, std::string_view &result, std::string &oem);
    // Converts the text at begin in place and ends it with a NUL; answers its
    // new length in length.
    bool OemInPlace(std::uint32_t begin, std::uint32_t &length);
    // At the very end of the text there is no byte to overwrite, and the string's own terminator
    // does the job.
    void EndAt(std::size_t at)
    {
        if (at < text_.size())
            text_[at] = '\0';
    }
    bool Branch(std::uint32_t begin, std::uint32_t length);
    // Whether the text at begin holds no NUL, no byte above ASCII. Each is
    // looked for once in the whole file, not in every line.
    bool HoldsNul(std::uint32_t begin, std::uint32_t length);
    bool IsAsciiAt(std::uint32_t begin, std::uint32_t length);
    std::size_t NextNul(std::size_t from) const;
    std::size_t NextHigh(std::size_t from) const;

    Config &config_;
    std::string &text_;
    CfgError &error_;
    Converter toOem_{"IBM850", "UTF-8"};
    std::uint32_t current_ = NoEntry;       // the branch entries go to
    std::uint32_t currentAlias_ = NoEntry;  // the alias whose DB INFO branch that is
    // Holds the latest converted text. A view that ToOem answers may point here and lasts until
    // the next conversion.
    std::string scratch_;
    std::vector<std::string_view> utf8Nodes_, nodes_;
    std::vector<std::size_t> aliasLines_;  // where each alias was defined
    std::size_t nextNul_, nextHigh_;  // the first at or after the texts read so far
};

std::size_t Reader::NextNul(std::size_t from) const
{
    // Answers the size of the text when there is none, so comparisons with a position need no
    // special case.
    const void *nul = std::memchr(text_.data() + from, '\0', text_.size() - from);
    return nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - text_.data()) : text_.size();
}

std::size_t Reader::NextHigh(std::size_t at) const
{
    const std::size_t size = text_.size();
    for (std::uint64_t word; at + 8 <= size; at += 8) {
        std::memcpy(&word, text_.data() + at, sizeof word);
        if (word & 0x8080808080808080u)
            break;
    }
    // Finds the exact byte within the word that stopped the loop above, or within the last few
    // bytes.
    while (at < size && static_cast<unsigned char>(text_[at]) < 0x80)
        ++at;
    return at;
}

bool Reader::HoldsNul(std::uint32_t begin, std::uint32_t length)
{
    // Searches again only when the last find has been passed. With the next NUL at offset 500,
    // every line ending before it is answered without a scan. The NULs that conversion writes lie
    // in earlier lines, behind the search, and are never found.
    if (nextNul_ < begin)
        nextNul_ = NextNul(begin);
    return nextNul_ < std::size_t{begin} + length;
}

bool Reader::IsAsciiAt(std::uint32_t begin, std::uint32_t length)
{
    // Works like HoldsNul, so parts must be asked about in file order: an entry's name before its
    // value.
    if (nextHigh_ < begin)
        nextHigh_ = NextHigh(begin);
    return nextHigh_ >= std::size_t{begin} + length;
}

bool Reader::ToOem(std::string_view utf8, std::string_view &result, std::string &oem)
{
    // The offset comes from a pointer difference, so utf8 must be a view into the text itself and
    // never into scratch_.
    if (IsAsciiAt(static_cast<std::uint32_t>(utf8.data() - text_.data()), static_cast<std::uint32_t>(utf8.size()))) {
        result = utf8;  // the same bytes in CP 850
        return true;
    }
    // Checked in whole before iconv sees it, so that malformed input gets its own message and is
    // not reported as a character without a counterpart.
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = Utf8Length(utf8, i);
        if (n == 0)
            return Fail("the line is not valid UTF-8");
        i += n;
    }
    std::size_t bad = 0;
    if (toOem_.Convert(utf8, oem, &bad, false)) {
        result = oem;
        return true;
    }
    std::uint32_t cp = 0;
    if (Utf8Length(utf8, bad, &cp) == 0)
        return Fail("code page 850 is not available for the conversion");
    // The euro sign, for example, is reported as U+20AC.
    char text[80];
    std::snprintf(text, sizeof text, "the character U+%04X has no counterpart in code page 850",
                  static_cast<unsigned>(cp));
    return Fail(text);
}

bool Reader::OemInPlace(std::uint32_t begin, std::uint32_t &length)
{
    std::string_view oem;
    if (!ToOem(View(begin, length), oem, scratch_))
        return false;
    // ASCII text is already where it belongs.
    if (oem.data() != text_.data() + begin)
        std::memcpy(text_.data() + begin, oem.data(), oem.size());
    length = static_cast<std::uint32_t>(oem.size());
    // The result may be shorter than its source. A name of the two bytes C3 A9 becomes the single
    // byte 82 with the NUL right behind it, and what is left before the value is never read.
    EndAt(begin + length);
    return true;
}

void Split(std::string_view path, std::vector<std::string_view> &nodes)
{
    // Answers at least one node: an empty path gives one empty node, and two backslashes in a row
    // give an empty node between them. Branch refuses both.
    nodes.clear();
    for (std::size_t at; (at = path.find('\\')) != std::string_view::npos; path.remove_prefix(at + 1))
        nodes.push_back(path.substr(0, at));
    nodes.push_back(path);
}

bool Reader::Branch(std::uint32_t begin, std::uint32_t length)
{
    // One leading backslash is optional, so "[\A\B]" and "[A\B]" name the same branch.
    if (length > 0 && text_[begin] == '\\') {
        ++begin;
        --length;
    }
    const std::string_view utf8Path = View(begin, length);
    Split(utf8Path, utf8Nodes_);
    for (std::string_view node : utf8Nodes_)
        if (node.empty())
            return Fail("the branch path has an empty node");
    // The path stays in its UTF-8 form until nothing can fail: messages quote it.
    std::string_view path;
    if (!ToOem(utf8Path, path, scratch_))
        return false;
    // Writes the converted path over its source. Both index insertions come first and are given
    // the path as a view, because the text does not hold it yet.
    const auto place = [&] {
        if (path.data() != text_.data() + begin)
            std::memcpy(text_.data() + begin, path.data(), path.size());
        EndAt(begin + path.size());
    };
    // Cleared for every new branch, so a TYPE entry elsewhere cannot be taken for the previous
    // alias's type.
    currentAlias_ = NoEntry;

    // The branches of an alias: DATABASES\<name>\...
    Split(path, nodes_);
    // Both splits have the same nodes, as no byte of a multi-byte UTF-8 character equals a
    // backslash. Messages can thus quote utf8Nodes_[1] for nodes_[1].
    if (nodes_.size() >= 2 && SameFolded(nodes_[0], "DATABASES")) {
        const std::string_view aliasName = nodes_[1];
        // Holds for every branch below an alias name, not just its DB INFO.
        if (aliasName.size() > MaxAliasName)
            return Fail("the alias name is longer than 31 characters: " + std::string(utf8Nodes_[1]));
        if (nodes_.size() == 3 && SameFolded(nodes_[2], "DB INFO")) {
            // With the path at offset 100, "DATABASES" takes 9 bytes and the backslash one, so the
            // name is at 110. It is followed by a backslash and not a NUL, which is why its length
            // is stored too.
            const auto name = static_cast<std::uint32_t>(begin + nodes_[0].size() + 1);
            // The index numbers its keys in order of insertion, and aliases and aliasLines_ grow
            // with it, so one number serves all three.
            const std::uint32_t first = config_.aliasIndex.Insert(text_, aliasName, name);
            if (first != NoEntry)
                return Fail("second definition of the alias " + std::string(utf8Nodes_[1]) + " (first on line "
                            + std::to_string(aliasLines_[first]) + ")");
            aliasLines_.push_back(lineNo);
            // A new alias's branch is new too, and found through the alias.
            current_ = static_cast<std::uint32_t>(config_.branches.size());
            config_.branches.emplace_back();
            currentAlias_ = static_cast<std::uint32_t>(config_.aliases.size());
            // The last value is the number the next indexed branch will get. FindBranch tries it
            // first, as an alias's other branches tend to follow its DB INFO.
            config_.aliases.push_back({name, static_cast<std::uint32_t>(aliasName.size()), current_, NoEntry,
                                       static_cast<std::uint32_t>(config_.indexed.size())});
            place();
            return true;
        }
    }
    // A branch met again goes on where it left off.
    const std::uint32_t met = config_.branchIndex.Insert(text_, path, begin);
    // The key stored the first time stays in use, so this second heading need not be written back.
    if (met != NoEntry) {
        current_ = config_.indexed[met];
        return true;
    }
    current_ = static_cast<std::uint32_t>(config_.branches.size());
    config_.branches.emplace_back();
    // DB INFO branches of aliases are not in branchIndex, so its numbers differ from branch
    // numbers. If branch 0 is such a branch and branch 1 is the first indexed one, indexed[0] is
    // 1.
    config_.indexed.push_back(current_);
    place();
    return true;
}

bool Reader::Line(std::uint32_t begin, std::uint32_t length)
{
    const std::string_view line = View(begin, length);
    std::size_t blanks = 0;
    while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t'))
        ++blanks;
    // A semicolon starts a comment only as the very first character; after a blank it is ordinary
    // text.
    if (blanks == line.size() || line[0] == ';')
        return true;
    // Must come before any conversion, since NULs are about to be written as terminators and would
    // cut a text short.
    if (HoldsNul(begin, length))
        return Fail("the line holds a NUL character");
    // Two characters are needed so that a lone "[" is not taken as both brackets. "[]" gets
    // through here with length 0 and is refused as an empty node.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        return Branch(begin + 1, length - 2);
    // The first "=" divides the line, so "A=B=C" has the name "A" and the value "B=C". Blanks
    // around it are kept.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return Fail("the line is neither a branch, an entry nor a comment");
    if (current_ == NoEntry)
        return Fail("an entry before any branch");
    if (eq == 0)
        return Fail("an entry without a name");
    CfgEntry entry;
    entry.name = begin;
    std::uint32_t nameLength = static_cast<std::uint32_t>(eq);
    if (!OemInPlace(entry.name, nameLength))
        return false;
    // Found from the original position of "=", because converting the name may have shortened it.
    entry.value = static_cast<std::uint32_t>(begin + eq + 1);
    std::uint32_t valueLength = static_cast<std::uint32_t>(length - eq - 1);
    if (!OemInPlace(entry.value, valueLength))
        return false;
    if (currentAlias_ != NoEntry) {
        CfgAlias &alias = config_.aliases[currentAlias_];
        // The first TYPE entry counts; later ones stay ordinary entries.
        if (alias.type == NoEntry && SameFolded(View(entry.name, nameLength), "TYPE"))
            alias.type = entry.value;
    }
    const auto index = static_cast<std::uint32_t>(config_.entries.size());
    config_.entries.push_back(entry);
    CfgBranch &branch = config_.branches[current_];
    // Appends to the branch's chain by number, which stays good when the vector grows. If a branch
    // has entry 4 and gets entry 9 after being met again, entry 4's next becomes 9, so file order
    // is kept.
    if (branch.last == NoEntry)
        branch.first = index;
    else
        config_.entries[branch.last].next = index;
    branch.last = index;
    return true;
}

// Eight bytes at a time: a byte is a line end when it XORs to zero with "\n".
std::size_t CountLineEnds(std::string_view text)
{
    constexpr std::uint64_t Ends = 0x0A0A0A0A0A0A0A0Au, Low7 = 0x7F7F7F7F7F7F7F7Fu;
    std::size_t count = 0, i = 0;
    // After the XOR a line end is 0, and adding 0x7F to it leaves the top bit clear, while 1 +
    // 0x7F sets it. Two 7-bit values add up to 0xFE at most, so nothing carries into the next
    // byte. The product gathers up to eight ones in its top byte.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        word ^= Ends;
        // High bit set in each byte that is not zero.
        const std::uint64_t nonZero = ((word & Low7) + Low7) | word;
        // One in each byte that is zero, summed by the multiplication.
        count += static_cast<std::size_t>((((~nonZero & ~Low7) >> 7) * 0x0101010101010101u) >> 56);
    }
    for (; i < text.size(); ++i)
        count += text[i] == '\n';
    return count;
}

} // namespace

// Answers the slot holding the key, or the free slot where it would go. There must be at least one
// free slot or the search would not end; Insert sees to that by keeping half of them free.
std::size_t CfgIndex::SlotOf(const std::string &text, std::string_view key, std::uint32_t hash) const
{
    // The number of slots is a power of two, so the mask replaces a division.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot &slot = slots_[at];
        if (slot.item == NoEntry)
            return at;
        // Comparing hashes first spares most comparisons of text.
        if (slot.hash == hash) {
            const Key &k = keys_[slot.item];
            if (SameFolded(std::string_view(text).substr(k.offset, k.length), key))
                return at;
        }
    }
}

void CfgIndex::Grow()
{
    // Goes from none to 16 and doubles from there. After the swap, old holds the previous slots
    // and slots_ is empty and larger.
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
        if (slot.item == NoEntry)
            continue;
        std::size_t at = slot.hash & mask;
        // The keys are known to be distinct, so any free slot will do and no text is read. Key
        // numbers do not change.
        while (slots_[at].item != NoEntry)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

std::uint32_t CfgIndex::Find(const std::string &text, std::string_view key, std::uint32_t near,
                             std::uint32_t span) const
{
    // Tries up to span keys from the guess on before hashing, which makes lookups in file order
    // cheap. A wrong guess costs only the comparison.
    for (std::uint32_t at = near; span > 0 && at < keys_.size(); ++at, --span) {
        const Key &k = keys_[at];
        if (k.length == key.size() && SameFolded(std::string_view(text).substr(k.offset, k.length), key))
            return at;
    }
    if (slots_.empty())
        return NoEntry;
    // A free slot holds NoEntry, so an unknown key needs no test of its own.
    return slots_[SlotOf(text, key, FoldedHash(key))].item;
}

std::uint32_t CfgIndex::Insert(const std::string &text, std::string_view key, std::uint32_t offset)
{
    // Sixteen slots take 8 keys; the ninth makes 18 > 16 and doubles them. This has to come before
    // the slot is looked up, as growing would leave the reference dangling.
    if ((keys_.size() + 1) * 2 > slots_.size())
        Grow();
    const std::uint32_t hash = FoldedHash(key);
    Slot &slot = slots_[SlotOf(text, key, hash)];
    if (slot.item != NoEntry)
        return slot.item;
    slot = {hash, static_cast<std::uint32_t>(keys_.size())};
    // Only the place is stored, so the caller must have the key's bytes at offset before the next
    // insertion or search.
    keys_.push_back({offset, static_cast<std::uint32_t>(key.size())});
    return NoEntry;
}

const CfgAlias *Config::FindAlias(std::string_view name, std::uint32_t *next) const
{
    // With next, the alias after the previous hit is tried first, so a walk in file order hardly
    // hashes at all. A miss leaves next as it was.
    const std::uint32_t at = next ? aliasIndex.Find(text, name, *next, 1) : aliasIndex.Find(text, name);
    if (at == NoEntry)
        return nullptr;
    if (next)
        *next = at + 1;
    return &aliases[at];
}

const CfgBranch *Config::FindBranch(std::string_view p, std::uint32_t near) const
{
    if (!p.empty() && p.front() == '\\')
        p.remove_prefix(1);
    // The reader refuses empty nodes, so a path with one cannot name a stored branch.
    if (p.empty() || p.front() == '\\' || p.back() == '\\' || p.find("\\\\") != std::string_view::npos)
        return nullptr;
    // DATABASES\<name>\DB INFO: the alias's own branch.
    constexpr std::string_view Databases = "DATABASES\\", DbInfo = "\\DB INFO";
    // The size must be greater than both fixed parts together, 18 characters, so that they cannot
    // overlap and the name is not empty.
    if (p.size() > Databases.size() + DbInfo.size() && SameFolded(p.substr(0, Databases.size()), Databases)
        && SameFolded(p.substr(p.size() - DbInfo.size()), DbInfo)) {
        const std::string_view name = p.substr(Databases.size(), p.size() - Databases.size() - DbInfo.size());
        // A deeper path such as "DATABASES\A\B\DB INFO" also passes the test above, but it is a
        // plain branch and goes to the general index.
        if (name.find('\\') == std::string_view::npos) {
            const std::uint32_t at = aliasIndex.Find(text, name, near, 1);
            return at == NoEntry ? nullptr : &branches[aliases[at].info];
        }
    }
    // Here near is an alias's number, used to guess at the branch read right after that alias.
    const std::uint32_t at =
        branchIndex.Find(text, p, near < aliases.size() ? aliases[near].following : NoEntry, 1);
    return at == NoEntry ? nullptr : &branches[indexed[at]];
}

bool ReadConfig(std::string data, Config &config, CfgError &error)
{
    config = Config{};
    error = CfgError{};
    // Positions are kept as 32-bit numbers, so the size is limited before any is made. No line
    // number is set, as no line has been read.
    if (data.size() >= MaxConfigSize) {
        error.what = "the file is too large";
        return false;
    }
    config.text = std::move(data);
    // Stays good during the reading, since the Reader overwrites bytes but never changes the
    // text's size.
    const std::string_view text = config.text;
    // Room for every entry at once: an entry takes a line of at least 3 bytes.
    // Pages not written to cost nothing.
    const std::size_t lines = CountLineEnds(text) + 1;
    // The smaller bound wins: 300 bytes of nothing but line ends make 301 lines, but room is taken
    // for 101 entries.
    config.entries.reserve(std::min(lines, text.size() / 3 + 1));
    Reader reader(config, error);
    // Many editors start a UTF-8 file with a byte-order mark.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t at = start; at < text.size();) {
        ++reader.lineNo;
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        // Takes one carriage return off, so files with either kind of line end read alike.
        if (end > at && text[end - 1] == '\r')
            --end;
        if (!reader.Line(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at))) {
            // Leaves nothing half read for the caller; error keeps the line and the reason.
            config = Config{};
            return false;
        }
        at = next;
    }
    return true;
}

std::string Recode(const std::string &text, const char *to, const char *from)
{
    Converter converter(to, from);
    std::string out;
    // As replacing is asked for, this fails only when the converter could not be opened.
    if (!converter.Convert(text, out, nullptr, true)) {
        // No converter at all: ASCII stays, the rest becomes "?".
        out = text;
        for (char &c : out)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
    }
    return out;
}

} // namespace idapi

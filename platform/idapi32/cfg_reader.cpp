#include "cfg_reader.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string_view>

namespace idapi {

namespace {

constexpr std::size_t MaxAliasName = 31;

bool IsAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// The length of the well-formed UTF-8 sequence at s[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view s, std::size_t i, std::uint32_t *codePoint = nullptr)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
        n = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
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
    if (s.size() - i < n)
        return 0;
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
        if (!opened_) {
            opened_ = true;
            cd_ = iconv_open(to_, from_);
        }
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            if (badAt)
                *badAt = 0;
            return false;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 4 + 4);
        char *src = const_cast<char *>(in.data());
        std::size_t srcLeft = in.size();
        char *dst = out.data();
        std::size_t dstLeft = out.size();
        while (srcLeft > 0) {
            if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
                break;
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
            if (dstLeft == 0) {
                const std::size_t used = static_cast<std::size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
            }
            *dst++ = '?';
            --dstLeft;
            std::size_t skip = Utf8Length(in, offset);
            if (skip == 0 || std::strcmp(from_, "UTF-8") != 0)
                skip = 1;
            src += skip;
            srcLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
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
                if (iconv(toUcs, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
                    continue;
                const std::uint32_t cp = ucs[0] | (ucs[1] << 8) | (ucs[2] << 16) | (static_cast<std::uint32_t>(ucs[3]) << 24);
                if (cp < 0xE0 || cp > 0xFE || cp == 0xF7)
                    continue;
                const std::uint32_t up = cp - 0x20;
                unsigned char upUcs[4] = {static_cast<unsigned char>(up), 0, 0, 0};
                char out = 0;
                src = reinterpret_cast<char *>(upUcs);
                dst = &out;
                srcLeft = 4;
                dstLeft = 1;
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

class Reader {
public:
    Reader(Config &config, CfgError &error) : config_(config), error_(error) {}

    bool Line(std::string_view line);
    void Finish();
    std::size_t lineNo = 0;

private:
    bool Fail(std::string what)
    {
        error_.line = lineNo;
        error_.what = std::move(what);
        return false;
    }
    // Appends utf8 converted to CP 850.
    bool AppendOem(std::string_view utf8, std::string &oem);
    bool Branch(std::string_view path);

    Config &config_;
    CfgError &error_;
    Converter toOem_{"IBM850", "UTF-8"};
    CfgBranch *current_ = nullptr;
    std::string scratch_, path_, key_;
    std::vector<std::string_view> utf8Nodes_, nodes_;
    std::vector<std::size_t> aliasLines_;  // where each alias was defined
};

bool Reader::AppendOem(std::string_view utf8, std::string &oem)
{
    if (IsAscii(utf8)) {  // the same bytes in CP 850
        oem.append(utf8);
        return true;
    }
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = Utf8Length(utf8, i);
        if (n == 0)
            return Fail("the line is not valid UTF-8");
        i += n;
    }
    std::size_t bad = 0;
    if (toOem_.Convert(utf8, scratch_, &bad, false)) {
        oem.append(scratch_);
        return true;
    }
    std::uint32_t cp = 0;
    if (Utf8Length(utf8, bad, &cp) == 0)
        return Fail("code page 850 is not available for the conversion");
    char text[80];
    std::snprintf(text, sizeof text, "the character U+%04X has no counterpart in code page 850",
                  static_cast<unsigned>(cp));
    return Fail(text);
}

void Split(std::string_view path, std::vector<std::string_view> &nodes)
{
    nodes.clear();
    for (std::size_t at; (at = path.find('\\')) != std::string_view::npos; path.remove_prefix(at + 1))
        nodes.push_back(path.substr(0, at));
    nodes.push_back(path);
}

bool Reader::Branch(std::string_view utf8Path)
{
    if (!utf8Path.empty() && utf8Path.front() == '\\')
        utf8Path.remove_prefix(1);
    Split(utf8Path, utf8Nodes_);
    for (std::string_view node : utf8Nodes_)
        if (node.empty())
            return Fail("the branch path has an empty node");
    path_.clear();
    if (!AppendOem(utf8Path, path_))
        return false;
    FoldKeyInto(path_, key_);

    // The branches of an alias: DATABASES\<name>\...
    Split(key_, nodes_);
    if (nodes_.size() >= 2 && nodes_[0] == "DATABASES") {
        const std::string_view aliasKey = nodes_[1];
        if (aliasKey.size() > MaxAliasName)
            return Fail("the alias name is longer than 31 characters: " + std::string(utf8Nodes_[1]));
        if (nodes_.size() == 3 && nodes_[2] == "DB INFO") {
            const std::size_t count = config_.aliases.size();
            const auto added = config_.aliasIndex.emplace(aliasKey, count);
            if (!added.second)
                return Fail("second definition of the alias " + std::string(utf8Nodes_[1]) + " (first on line "
                            + std::to_string(aliasLines_[added.first->second]) + ")");
            aliasLines_.push_back(lineNo);
            CfgBranch &branch = config_.branches[key_];
            config_.aliases.push_back({path_.substr(nodes_[0].size() + 1, aliasKey.size()), {}, &branch});
            current_ = &branch;
            return true;
        }
    }
    // A branch met again goes on where it left off.
    current_ = &config_.branches[key_];
    return true;
}

bool Reader::Line(std::string_view line)
{
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == ';')
        return true;
    if (line.find('\0') != std::string_view::npos)
        return Fail("the line holds a NUL character");
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        return Branch(line.substr(1, line.size() - 2));
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return Fail("the line is neither a branch, an entry nor a comment");
    if (!current_)
        return Fail("an entry before any branch");
    if (eq == 0)
        return Fail("an entry without a name");
    std::string &text = config_.text;
    CfgEntry entry;
    entry.name = static_cast<std::uint32_t>(text.size());
    if (!AppendOem(line.substr(0, eq), text))
        return false;
    text.push_back('\0');
    entry.value = static_cast<std::uint32_t>(text.size());
    if (!AppendOem(line.substr(eq + 1), text))
        return false;
    text.push_back('\0');
    const auto index = static_cast<std::uint32_t>(config_.entries.size());
    config_.entries.push_back(entry);
    if (current_->last == NoEntry)
        current_->first = index;
    else
        config_.entries[current_->last].next = index;
    current_->last = index;
    return true;
}

void Reader::Finish()
{
    for (CfgAlias &alias : config_.aliases) {
        for (std::uint32_t at = alias.info->first; at != NoEntry; at = config_.entries[at].next) {
            const CfgEntry &entry = config_.entries[at];
            if (FoldKey(config_.Text(entry.name)) == "TYPE") {
                alias.type = config_.Text(entry.value);
                break;
            }
        }
    }
}

} // namespace

void FoldKeyInto(std::string_view name, std::string &key)
{
    const auto &table = FoldTable();
    key.assign(name);
    for (char &c : key)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

std::string FoldKey(std::string_view name)
{
    std::string key;
    FoldKeyInto(name, key);
    return key;
}

bool FoldPath(std::string_view p, std::string &key)
{
    if (!p.empty() && p.front() == '\\')
        p.remove_prefix(1);
    if (p.empty() || p.front() == '\\' || p.back() == '\\' || p.find("\\\\") != std::string_view::npos)
        return false;
    FoldKeyInto(p, key);
    return true;
}

bool ReadConfig(const char *data, std::size_t size, Config &config, CfgError &error)
{
    config = Config{};
    error = CfgError{};
    Reader reader(config, error);
    std::string_view text(data, size);
    if (size >= MaxConfigSize) {
        error.what = "the file is too large";
        return false;
    }
    // Many editors start a UTF-8 file with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Converted texts are never longer than the file.
    config.text.reserve(size);
    while (!text.empty()) {
        ++reader.lineNo;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!reader.Line(line)) {
            config = Config{};
            return false;
        }
    }
    reader.Finish();
    return true;
}

std::string Recode(const std::string &text, const char *to, const char *from)
{
    Converter converter(to, from);
    std::string out;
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

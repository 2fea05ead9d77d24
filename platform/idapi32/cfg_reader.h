// The engine's configuration: reading the UTF-8 text into branches and aliases.
// Private to the engine (and its fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace idapi {

// Texts below are in code page 850 unless said otherwise.

constexpr std::uint32_t NoEntry = 0xFFFFFFFFu;

// An entry's name and value are offsets of NUL-terminated texts in
// Config::text; next is the index of the branch's following entry.
struct CfgEntry {
    std::uint32_t name;
    std::uint32_t value;
    std::uint32_t next = NoEntry;
};

// A branch's entries, in file order, chained through Config::entries.
struct CfgBranch {
    std::uint32_t first = NoEntry;
    std::uint32_t last = NoEntry;
};

// An alias's name is a part of its DB INFO branch's path in Config::text.
struct CfgAlias {
    std::uint32_t name;
    std::uint32_t nameLength;
    std::uint32_t info;            // index in Config::branches
    std::uint32_t type = NoEntry;  // the value of the first TYPE entry of that branch
    std::uint32_t following;       // the number in Config::branchIndex of the next branch defined
};

// Names looked up without regard to case, numbered 0, 1, ... as they are added.
// The keys are texts of Config::text: none of its own to allocate, fold or free.
class CfgIndex {
public:
    std::size_t Size() const { return keys_.size(); }
    // The number of the key, NoEntry when it is not there. Numbers from near
    // to near + span - 1 are tried first, without the index: lookups mostly
    // go through the keys in their order.
    std::uint32_t Find(const std::string &text, std::string_view key, std::uint32_t near = NoEntry,
                       std::uint32_t span = 0) const;
    // Adds key as number Size(), unless it is there: answers the number it
    // already has, or NoEntry once added. The key is to be found at offset in
    // text from then on.
    std::uint32_t Insert(const std::string &text, std::string_view key, std::uint32_t offset);

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t item = NoEntry;  // NoEntry: a free slot
    };
    struct Key {
        std::uint32_t offset;
        std::uint32_t length;
    };
    // The slot holding key, or the free slot where it would go.
    std::size_t SlotOf(const std::string &text, std::string_view key, std::uint32_t hash) const;
    void Grow();

    std::vector<Slot> slots_;  // a power of two of them, at most half used
    std::vector<Key> keys_;    // by number
};

struct Config {
    // The file's own bytes, every text read in place: a large configuration
    // costs few allocations to read and to free.
    std::string text;
    const char *Text(std::size_t offset) const { return text.c_str() + offset; }
    std::vector<CfgEntry> entries;
    std::vector<CfgBranch> branches;
    std::vector<CfgAlias> aliases;  // file order
    CfgIndex aliasIndex;   // by name, numbered as aliases
    // By path, every branch but the aliases' DB INFO branches (found through
    // their alias); indexed holds the index in branches of each.
    CfgIndex branchIndex;
    std::vector<std::uint32_t> indexed;

    std::string_view Name(const CfgAlias &alias) const { return {Text(alias.name), alias.nameLength}; }
    std::string_view Type(const CfgAlias &alias) const
    {
        return alias.type == NoEntry ? std::string_view() : std::string_view(Text(alias.type));
    }
    // The alias of that name, nullptr when there is none. A caller going
    // through the aliases in order keeps next: the number after the last found.
    const CfgAlias *FindAlias(std::string_view name, std::uint32_t *next = nullptr) const;
    // The branch at path (nodes separated by "\", a leading "\" optional),
    // nullptr when there is none or the path has an empty node. near: the
    // alias whose branches are likely asked for.
    const CfgBranch *FindBranch(std::string_view path, std::uint32_t near = NoEntry) const;
};

struct CfgError {
    std::size_t line = 0;  // 0: the file as a whole
    std::string what;      // UTF-8
};

// Reads a configuration text (smaller than MaxConfigSize), which config keeps.
// Answers false and fills error on the first fault.
constexpr std::size_t MaxConfigSize = 0x40000000;
bool ReadConfig(std::string data, Config &config, CfgError &error);

// Text from one iconv code page to another; a character (or, from UTF-8, an
// ill-formed byte) without a counterpart becomes "?".
std::string Recode(const std::string &text, const char *to, const char *from);

} // namespace idapi

// The engine's configuration: reading the UTF-8 text into branches and aliases.
// Private to the engine (and its fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct CfgAlias {
    std::string name;
    std::string type;  // value of the first TYPE entry of its DB INFO branch
    const CfgBranch *info = nullptr;
};

struct Config {
    // Every entry's texts in one block, so that a large configuration costs few
    // allocations to read and to free.
    std::string text;
    const char *Text(std::size_t offset) const { return text.c_str() + offset; }
    std::vector<CfgEntry> entries;

    std::vector<CfgAlias> aliases;  // file order
    // Keys are folded (FoldKey); the values stay put once reading is done.
    std::unordered_map<std::string, std::size_t> aliasIndex;
    std::unordered_map<std::string, CfgBranch> branches;
};

struct CfgError {
    std::size_t line = 0;  // 0: the file as a whole
    std::string what;      // UTF-8
};

// Reads a configuration text (smaller than MaxConfigSize). Answers false and
// fills error on the first fault.
constexpr std::size_t MaxConfigSize = 0x40000000;
bool ReadConfig(const char *data, std::size_t size, Config &config, CfgError &error);

// The key under which a name or a branch path (CP 850) is indexed: letters in
// upper case, a leading "\" dropped. Answers false for a path with an empty node.
bool FoldPath(std::string_view path, std::string &key);
std::string FoldKey(std::string_view name);
void FoldKeyInto(std::string_view name, std::string &key);

// Text from one iconv code page to another; a character (or, from UTF-8, an
// ill-formed byte) without a counterpart becomes "?".
std::string Recode(const std::string &text, const char *to, const char *from);

} // namespace idapi

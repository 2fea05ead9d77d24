// Any text given to the configuration reader is either read, with every alias
// indexed and at most 31 characters long, or refused with a line and a reason.
#include "cfg_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    idapi::Config config;
    idapi::CfgError error;
    const char *text = reinterpret_cast<const char *>(data);
    if (!idapi::ReadConfig(text, size, config, error)) {
        std::size_t lines = 1;
        for (std::size_t i = 0; i < size; ++i)
            lines += text[i] == '\n';
        if (error.what.empty() || error.line == 0 || error.line > lines || !config.aliases.empty())
            std::abort();
        return 0;
    }
    if (config.aliasIndex.size() != config.aliases.size())
        std::abort();
    for (std::size_t i = 0; i < config.aliases.size(); ++i) {
        const idapi::CfgAlias &alias = config.aliases[i];
        const auto found = config.aliasIndex.find(idapi::FoldKey(alias.name));
        if (alias.name.empty() || alias.name.size() > 31 || !alias.info || found == config.aliasIndex.end()
            || found->second != i)
            std::abort();
        std::string key;
        if (!idapi::FoldPath("\\DATABASES\\" + alias.name + "\\DB INFO", key)
            || &config.branches.at(key) != alias.info)
            std::abort();
    }
    return 0;
}

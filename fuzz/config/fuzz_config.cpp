// Any text given to the configuration reader is either read, with every alias
// indexed and at most 31 characters long, or refused with a line and a reason.
#include "cfg_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    idapi::Config config;
    idapi::CfgError error;
    const char *text = reinterpret_cast<const char *>(data);
    if (!idapi::ReadConfig(std::string(text, size), config, error)) {
        std::size_t lines = 1;
        for (std::size_t i = 0; i < size; ++i)
            lines += text[i] == '\n';
        if (error.what.empty() || error.line == 0 || error.line > lines || !config.aliases.empty())
            std::abort();
        return 0;
    }
    if (config.aliasIndex.Size() != config.aliases.size() || config.branchIndex.Size() + config.aliases.size() != config.branches.size())
        std::abort();
    for (std::size_t i = 0; i < config.aliases.size(); ++i) {
        const idapi::CfgAlias &alias = config.aliases[i];
        const std::string name(config.Name(alias));
        if (name.empty() || name.size() > 31 || alias.info >= config.branches.size()
            || config.FindAlias(name) != &alias)
            std::abort();
        if (config.FindBranch("\\DATABASES\\" + name + "\\DB INFO") != &config.branches[alias.info])
            std::abort();
    }
    return 0;
}

// The database engine: the alias configuration behind the C entries of idapi.h.
#include "idapi.h"

#include "cfg_reader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Keeps one engine per loaded library, which holds a parsed configuration and hands it out to C
// callers through cursors over aliases and branches. Starting reads the file and shares the
// resulting Config; looking up an alias or opening a cursor needs a started engine. A cursor takes
// its own reference to that Config, so it goes on working after a shut-down until it is closed.
// The shared state sits behind one lock, and a failing call can leave further texts beside its
// code, which the caller fetches before another failure replaces them.
#define DBI_ENTRY extern "C" __attribute__((visibility("default")))

using idapi::Config;

struct DbiSession_ {
    int unused;
};

struct DbiAliasList_ {
    std::shared_ptr<const Config> config;
    // Index in Config::aliases of the record the next fetch gives; equal to the size once the list
    // is exhausted.
    std::size_t next = 0;
};

struct DbiBranch_ {
    std::shared_ptr<const Config> config;  // keeps the branch alive past a shut-down
    std::size_t next = idapi::NoEntry;  // the entry the next fetch gives
};

namespace {

// The state shared by the entries, read and changed only with lock held.
struct Engine {
    std::mutex lock;
    std::shared_ptr<const Config> config;  // null while not started
    std::vector<std::string> errorEntries; // of the last failed call, ANSI
    // The handles given out and not yet closed. A handle is looked up here by address before it is
    // dereferenced, so null or a closed one answers DBIERR_BAD_HANDLE. The sets own nothing: the
    // close entry erases the handle and then deletes it.
    std::unordered_set<const DbiAliasList_ *> aliasLists;
    std::unordered_set<const DbiBranch_ *> branches;
    DbiSession_ session{};
    // Users mostly describe the aliases in order, then open their branches.
    std::uint32_t nextAlias = 0;
    // Number of the alias last described, passed to FindBranch as the place to look first; NoEntry
    // until one has been described.
    std::uint32_t described = idapi::NoEntry;
};

// The engine is built on the first call, not at load time, and the language makes that first
// construction happen once even when threads race for it.
Engine &engine()
{
    static Engine e;
    return e;
}

std::string OemToAnsi(const std::string &oem)
{
    return idapi::Recode(oem, "WINDOWS-1252", "IBM850");
}

std::string Utf8ToAnsi(const std::string &utf8)
{
    return idapi::Recode(utf8, "WINDOWS-1252", "UTF-8");
}

// Records the further texts of a failed call. The caller holds the lock.
DbiResult Fail(DbiResult code, std::vector<std::string> entries = {})
{
    engine().errorEntries = std::move(entries);
    return code;
}

// Runs an entry's body under the engine's lock; memory running out is a code.
template <class Body> DbiResult Locked(Body body)
{
    // No exception may cross into the C caller. The inner handler runs while guard is still held,
    // so it may clear errorEntries, whose texts would belong to an earlier failure. The outer one
    // is reached with the lock released or never taken, and so leaves the engine's state alone.
    // The mutex is not recursive: a body must not call another entry that locks.
    try {
        std::lock_guard<std::mutex> guard(engine().lock);
        try {
            return body();
        } catch (const std::bad_alloc &) {
            engine().errorEntries.clear();
            return DBIERR_NO_MEMORY;
        }
    } catch (...) {
        return DBIERR_NO_MEMORY;
    }
}

// Cuts the text to DBI_NAME_SIZE - 1 bytes and zeroes the rest of the field, so it is always
// terminated and carries no leftover bytes of the caller's record.
void CopyField(char (&field)[DBI_NAME_SIZE], std::string_view text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), DBI_NAME_SIZE - 1);
    if (n > 0)  // an empty text may have no bytes at all
        std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, DBI_NAME_SIZE - n);
}

// size must be at least 1, since size - 1 would wrap at 0; the callers check this first. With size
// 5, "Alias" is stored as "Alia" and its terminator, and the caller is not told of the cut.
void CopyText(char *buffer, std::uint32_t size, const std::string &text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A non-empty IDAPI32_CFG wins. Otherwise the file is looked for beside the library holding this
// very function: loaded from /opt/db/engine.so, it gives /opt/db/idapi32.cfg. Without a directory
// in the library's name, the plain file name is left, relative to the current directory.
std::string ConfigFileName()
{
    const char *named = std::getenv("IDAPI32_CFG");
    if (named && *named)
        return named;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ConfigFileName), &info) || !info.dli_fname)
        return "idapi32.cfg";
    std::string library = info.dli_fname;
    const std::size_t slash = library.rfind('/');
    return (slash == std::string::npos ? std::string() : library.substr(0, slash + 1)) + "idapi32.cfg";
}

// Reads the whole file; answers why it cannot be had (UTF-8), empty on success.
// Only a regular file is read: opening without blocking keeps a FIFO from
// holding the start up. The cap counts the bytes read, since a file may grow
// while it is read or report a size it does not have.
std::string ReadFile(const std::string &fileName, std::string &data)
{
    char reason[256];
    // Relies on the GNU strerror_r, which returns the text and may leave reason untouched; the
    // POSIX variant returns an int and would not compile here.
    const auto systemError = [&](int error) {
        return std::string("The file cannot be read: ") + strerror_r(error, reason, sizeof reason);
    };
    const std::string notRegular = "The file cannot be read: not a regular file";
    // Opening some devices acts on them: what is not a regular file is never
    // opened, and fstat checks again what was opened.
    struct stat st{};
    // A failing stat is not reported here: the open that follows fails for the same cause or
    // succeeds, and its errno is the one told.
    if (stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return notRegular;
    // O_NOCTTY keeps a terminal that took the file's place after the stat from becoming the
    // controlling one.
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return systemError(errno ? errno : ENOENT);
    const std::string tooLarge = "the file is too large";
    std::string problem;
    // The first check that fails sets problem, and the reading below runs only while problem is
    // empty. O_NONBLOCK has served its purpose once the file is known to be regular, so it is
    // taken off last.
    if (fstat(fd, &st) != 0)
        problem = systemError(errno);
    else if (!S_ISREG(st.st_mode))
        problem = notRegular;
    else if (static_cast<std::uintmax_t>(st.st_size) >= idapi::MaxConfigSize)
        problem = tooLarge;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        problem = systemError(errno);
    // Only a hint that saves regrowing: the loop reads to the end of the file whatever size was
    // reported.
    if (problem.empty())
        data.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (problem.empty()) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = systemError(errno);
        if (n <= 0)
            break;
        // data.size() stays below MaxConfigSize, so the subtraction cannot wrap. With 10 bytes
        // left to the cap, a chunk of 9 is taken and one of 10 refused, which keeps the text
        // smaller than the cap as ReadConfig demands.
        if (static_cast<std::size_t>(n) >= idapi::MaxConfigSize - data.size())
            problem = tooLarge;  // the file grew past the cap while it was read
        else
            data.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    // A caller never sees half a file; the swap also gives the memory back, which clear() need not
    // do.
    if (!problem.empty())
        std::string().swap(data);
    return problem;
}

// The texts are literals, so they need neither the lock nor freeing. An unlisted code gives an
// empty text, never null.
const char *TextFor(DbiResult code)
{
    switch (code) {
    case DBIERR_END_OF_LIST: return "End of the list";
    case DBIERR_NO_MEMORY: return "Not enough memory for the engine";
    case DBIERR_ALREADY_STARTED: return "The engine is already started";
    case DBIERR_BAD_VERSION: return "The engine does not offer this interface version";
    case DBIERR_CONFIG: return "The engine's configuration file cannot be used";
    case DBIERR_NOT_STARTED: return "The engine is not started";
    case DBIERR_BAD_HANDLE: return "Invalid handle";
    case DBIERR_BAD_ARGUMENT: return "Invalid argument";
    case DBIERR_UNKNOWN_ALIAS: return "Unknown alias";
    case DBIERR_NO_BRANCH: return "The configuration has no such branch";
    default: return "";
    }
}

} // namespace

DBI_ENTRY DbiResult DbiInitFn(std::uint32_t interfaceVersion)
{
    return Locked([&]() -> DbiResult {
        Engine &e = engine();
        if (e.config)
            return DBIERR_ALREADY_STARTED;
        if (interfaceVersion != DBI_INTERFACE_VERSION)
            return Fail(DBIERR_BAD_VERSION, {"Interface version asked for: " + std::to_string(interfaceVersion)});
        const std::string fileName = ConfigFileName();
        // The recoding serves the message alone; the file is opened under the name's own bytes.
        const std::string fileText = "Configuration file: " + Utf8ToAnsi(fileName);
        std::string data;
        if (const std::string problem = ReadFile(fileName, data); !problem.empty())
            return Fail(DBIERR_CONFIG, {fileText, Utf8ToAnsi(problem)});
        // Parsed into a local object and published only when complete: a failed start leaves the
        // engine not started, and the caller can try again.
        auto config = std::make_shared<Config>();
        idapi::CfgError problem;
        if (!idapi::ReadConfig(std::move(data), *config, problem)) {
            const std::string where = problem.line ? "Line " + std::to_string(problem.line) + ": " : "";
            return Fail(DBIERR_CONFIG, {fileText, where + Utf8ToAnsi(problem.what)});
        }
        e.config = std::move(config);
        // Both hints are alias numbers of one particular Config and mean nothing in a newly read
        // one.
        e.nextAlias = 0;
        e.described = idapi::NoEntry;
        e.errorEntries.clear();
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiCurrentSession(DbiSession *session)
{
    return Locked([&]() -> DbiResult {
        if (!session)
            return Fail(DBIERR_BAD_ARGUMENT);
        if (!engine().config)
            return Fail(DBIERR_NOT_STARTED);
        *session = &engine().session;
        return DBI_OK;
    });
}

// Drops only the engine's own reference. Open cursors stay registered and keep the old Config
// alive, even beside a new one after a restart; the last holder to let go frees it.
DBI_ENTRY DbiResult DbiShutdown()
{
    return Locked([&]() -> DbiResult {
        Engine &e = engine();
        if (!e.config)
            return Fail(DBIERR_NOT_STARTED);
        e.config.reset();
        e.errorEntries.clear();
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiAliasListOpen(DbiAliasList *list)
{
    return Locked([&]() -> DbiResult {
        Engine &e = engine();
        if (!list)
            return Fail(DBIERR_BAD_ARGUMENT);
        if (!e.config)
            return Fail(DBIERR_NOT_STARTED);
        auto cursor = std::make_unique<DbiAliasList_>();
        cursor->config = e.config;
        // Registered while the unique_ptr still owns the cursor: if the insertion runs out of
        // memory, the cursor is freed and the caller's handle is not written.
        e.aliasLists.insert(cursor.get());
        *list = cursor.release();
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiAliasListNext(DbiAliasList list, DbiAliasRecord *record)
{
    return Locked([&]() -> DbiResult {
        if (!engine().aliasLists.count(list))
            return Fail(DBIERR_BAD_HANDLE);
        if (!record)
            return Fail(DBIERR_BAD_ARGUMENT);
        // The position does not move at the end, so further calls keep answering
        // DBIERR_END_OF_LIST.
        if (list->next >= list->config->aliases.size())
            return Fail(DBIERR_END_OF_LIST);
        const Config &config = *list->config;
        const idapi::CfgAlias &alias = config.aliases[list->next++];
        CopyField(record->name, config.Name(alias));
        CopyField(record->type, config.Type(alias));
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiAliasListClose(DbiAliasList list)
{
    return Locked([&]() -> DbiResult {
        if (!engine().aliasLists.erase(list))
            return Fail(DBIERR_BAD_HANDLE);
        delete list;
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiAliasDescribe(const char *name, DbiAliasDesc *desc)
{
    return Locked([&]() -> DbiResult {
        Engine &e = engine();
        if (!name || !desc)
            return Fail(DBIERR_BAD_ARGUMENT);
        if (!e.config)
            return Fail(DBIERR_NOT_STARTED);
        // On success FindAlias leaves nextAlias one past the alias found: finding number 4 sets it
        // to 5, and described becomes 4 below.
        const idapi::CfgAlias *alias = e.config->FindAlias(name, &e.nextAlias);
        if (!alias)
            return Fail(DBIERR_UNKNOWN_ALIAS, {"Alias: " + OemToAnsi(name)});
        e.described = e.nextAlias - 1;
        CopyField(desc->name, e.config->Name(*alias));
        CopyField(desc->type, e.config->Type(*alias));
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiBranchOpen(const char *path, std::uint32_t mode, DbiBranch *branch)
{
    return Locked([&]() -> DbiResult {
        Engine &e = engine();
        if (!path || !branch)
            return Fail(DBIERR_BAD_ARGUMENT);
        if (mode != DBI_OPEN_READ_ONLY)
            return Fail(DBIERR_BAD_ARGUMENT, {"Branches open for reading only"});
        if (!e.config)
            return Fail(DBIERR_NOT_STARTED);
        const idapi::CfgBranch *found = e.config->FindBranch(path, e.described);
        if (!found)
            return Fail(DBIERR_NO_BRANCH, {"Branch: " + OemToAnsi(path)});
        auto cursor = std::make_unique<DbiBranch_>();
        cursor->config = e.config;
        // A branch without entries has NoEntry here, so it opens normally and its first fetch
        // reports the end of the list.
        cursor->next = found->first;
        e.branches.insert(cursor.get());
        *branch = cursor.release();
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiBranchNext(DbiBranch branch, DbiBranchEntry *entry)
{
    return Locked([&]() -> DbiResult {
        if (!engine().branches.count(branch))
            return Fail(DBIERR_BAD_HANDLE);
        if (!entry)
            return Fail(DBIERR_BAD_ARGUMENT);
        if (branch->next == idapi::NoEntry)
            return Fail(DBIERR_END_OF_LIST);
        const Config &config = *branch->config;
        const idapi::CfgEntry &e = config.entries[branch->next];
        // Moves along the chain of indexes; the branch's last entry carries NoEntry, which ends
        // the walk at the next call.
        branch->next = e.next;
        // Pointers into the Config's text, not copies. They hold while the engine or some open
        // cursor keeps that Config, so a caller needing them past shut-down and close must copy
        // them.
        entry->name = config.Text(e.name);
        entry->value = config.Text(e.value);
        return DBI_OK;
    });
}

DBI_ENTRY DbiResult DbiBranchClose(DbiBranch branch)
{
    return Locked([&]() -> DbiResult {
        if (!engine().branches.erase(branch))
            return Fail(DBIERR_BAD_HANDLE);
        delete branch;
        return DBI_OK;
    });
}

// The two error readers leave the last failed call's entries as they are.
DBI_ENTRY DbiResult DbiErrorText(DbiResult code, char *buffer, std::uint32_t size)
{
    if (!buffer || size == 0)
        return DBIERR_BAD_ARGUMENT;
    // A code without a text still answers DBI_OK, with an empty string in buffer.
    CopyText(buffer, size, TextFor(code));
    return DBI_OK;
}

// Callers count index up from 0 until DBIERR_END_OF_LIST; after a faulty configuration, 0 is the
// file's name and 1 the reason. Locked is not used, because it clears the entries when memory runs
// out, and Fail would replace the very texts being read.
DBI_ENTRY DbiResult DbiErrorEntry(std::uint32_t index, char *buffer, std::uint32_t size)
{
    if (!buffer || size == 0)
        return DBIERR_BAD_ARGUMENT;
    try {
        std::lock_guard<std::mutex> guard(engine().lock);
        const std::vector<std::string> &entries = engine().errorEntries;
        if (index >= entries.size())
            return DBIERR_END_OF_LIST;
        CopyText(buffer, size, entries[index]);
        return DBI_OK;
    } catch (...) {
        return DBIERR_NO_MEMORY;
    }
}

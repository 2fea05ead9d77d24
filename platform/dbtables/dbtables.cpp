/*
 * Turns the engine library's C calls into a session that starts itself, and the engine's failures
 * into exceptions with a readable message. GetAliasNames and GetAliasParams take the lock, let
 * Start load and initialise the library if need be, open a list or a branch, then fetch its items
 * with the lock released. Texts cross the engine's border in code page 850 and are recoded to 1252
 * through tables built once. Start sets the session handle last, so a handle that is not null
 * means a started engine. Shutting down must come before unloading, because the shutdown routine
 * lives in the library.
 */
#include "DBTables.h"

#include "db_private.h"
#include "idapi.h"

#include <QString>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

TSession *Session = nullptr;

namespace dbtables {

namespace {

bool IsAscii(std::string_view s)
{
    // Eight bytes at a time: texts are mostly ASCII.
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        // Copying into a word allows any alignment of the text, which a cast pointer would not.
        std::memcpy(&word, s.data() + i, sizeof word);
        // The mask picks the top bit of all eight bytes, so one test finds any byte of 0x80 or
        // more, whatever the byte order.
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

using ByteTable = std::array<char, 256>;

// Each byte's counterpart in the other code page (both are single-byte), as
// iconv gives it; "?" where there is none. Without iconv, ASCII stays.
ByteTable MakeTable(const char *to, const char *from)
{
    ByteTable table;
    // Filled before iconv is opened, so that the early return below still hands back a complete
    // table.
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = b < 0x80 ? static_cast<char>(b) : '?';
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return table;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b), out = '?';
        char *src = &in, *dst = &out;
        // One byte in and room for one byte out: a counterpart that needed more than a byte would
        // fail and count as none.
        std::size_t srcLeft = 1, dstLeft = 1;
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
            out = '?';
            // Puts the converter back in its initial state, so that one failed byte cannot affect
            // the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        table[static_cast<std::size_t>(b)] = out;
    }
    iconv_close(cd);
    return table;
}

// Converts byte for byte through the table made once per direction.
std::string Recode(const std::string &text, const ByteTable &table)
{
    // Nothing to look up in the common case, and the table never changes ASCII.
    if (IsAscii(text))  // the same in both code pages
        return text;
    std::string out(text.size(), '?');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = table[static_cast<unsigned char>(text[i])];
    return out;
}

// The class library's Trim: characters up to the blank go at both ends.
AnsiString Trim(const AnsiString &s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ')
        --end;
    return s.substr(begin, end - begin);
}

// Ignores case for accented letters too, as the comparison is made on Unicode strings.
// EngineMessage uses it to drop repeated texts.
bool SameText(const AnsiString &a, const AnsiString &b)
{
    return AnsiToQString(a).compare(AnsiToQString(b), Qt::CaseInsensitive) == 0;
}

// Ignores the case of a to z only and does not depend on the locale, which suits the engine's
// fixed keywords such as "STANDARD" and "TYPE".
bool SameAscii(std::string_view a, const char *b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (up(a[i]) != up(b[i]))
            return false;
    }
    return true;
}

// The format must take exactly one unsigned value. Code 0x2108 with "Erreur BDE $%.4X" gives
// "Erreur BDE $2108"; a result over 159 characters would be cut.
AnsiString Hex4(const char *format, std::uint16_t code)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
    return text;
}

constexpr std::size_t MaxTextLength = 128;

} // namespace

AnsiString OemToAnsi(const std::string &oem)
{
    // A local static is built on the first call only, and the language makes that first call wait
    // for no one else's half-built table when threads meet here.
    static const ByteTable table = MakeTable("WINDOWS-1252", "IBM850");
    return Recode(oem, table);
}

std::string AnsiToOem(const AnsiString &ansi)
{
    static const ByteTable table = MakeTable("IBM850", "WINDOWS-1252");
    return Recode(ansi, table);
}

AnsiString EngineMessage(std::uint16_t code, bool sessionActive, const std::vector<AnsiString> &engineTexts)
{
    // An inactive session ignores the engine's texts, except for the configuration error, whose
    // texts may still be of use. Error follows the same condition when it decides whether to ask
    // for them.
    if (!sessionActive && code != EngineConfigError)
        return Hex4("Une erreur est survenue lors de l'initialisation de Borland Database Engine (erreur $%.4X)",
                    code);
    std::vector<AnsiString> taken;
    AnsiString message;
    for (const AnsiString &raw : engineTexts) {
        // Cut first, then trim, so that what is taken is trimmed.
        const AnsiString text = Trim(raw.substr(0, MaxTextLength));
        if (text.empty())
            continue;
        bool seen = false;
        // Compares with every text kept so far, not just the last, so "A", "B", "a" gives two
        // lines, "A" and "B".
        for (const AnsiString &t : taken)
            seen = seen || SameText(t, text);
        if (seen)
            continue;
        if (!taken.empty())
            message += "\r\n";
        message += text;
        taken.push_back(text);
    }
    // Reached when there were no texts, or only blank ones.
    if (message.empty())
        return Hex4("Erreur BDE $%.4X", code);
    return message;
}

} // namespace dbtables

using namespace dbtables;

EDBEngineError::EDBEngineError(std::uint16_t errorCode, AnsiString message)
    : EDatabaseError(std::move(message)), errorCode_(errorCode)
{
}

// ---------------------------------------------------------------- the engine library

struct TSession::Engine {
    // The entry points below point into this library and must not be called once it is unloaded.
    void *library = nullptr;
    DbiInitFnProc init = nullptr;
    DbiCurrentSessionProc currentSession = nullptr;
    DbiShutdownProc shutdown = nullptr;
    DbiAliasListOpenProc aliasListOpen = nullptr;
    DbiAliasListNextProc aliasListNext = nullptr;
    DbiAliasListCloseProc aliasListClose = nullptr;
    DbiAliasDescribeProc aliasDescribe = nullptr;
    DbiBranchOpenProc branchOpen = nullptr;
    DbiBranchNextProc branchNext = nullptr;
    DbiBranchCloseProc branchClose = nullptr;
    DbiErrorTextProc errorText = nullptr;
    DbiErrorEntryProc errorEntry = nullptr;

    ~Engine()
    {
        // An Engine that never loaded anything has a null library and unloads nothing. The two
        // listing methods rely on this: they use such an object just to carry copied entry points.
        if (library)
            dlclose(library);
    }

    // Answers 0 or the layer's code for a library that cannot be used.
    std::uint16_t Load()
    {
        // Beside the program first, then wherever the system looks for libraries.
        std::string beside;
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        // readlink writes no terminator, which is why one byte of the buffer was held back for it.
        if (n > 0) {
            exe[n] = '\0';
            if (char *slash = std::strrchr(exe, '/')) {
                // Cuts after the last slash: "/opt/app/prog" becomes "/opt/app/".
                slash[1] = '\0';
                beside = std::string(exe) + "libidapi32.so";
            }
        }
        struct stat st{};
        // If something of that name exists beside the program, it is the only candidate: when it
        // proves unusable, the load fails and the system's library paths are not tried.
        const bool there = !beside.empty() && stat(beside.c_str(), &st) == 0;
        // The loader maps what the file's headers name and dies on a page past
        // its end: a file cut short must never reach it.
        if (there && !WholeLibrary(beside))
            return ErrLibraryNotLoaded;
        // Cleared so that a value left by an earlier call is not taken for the loader's.
        errno = 0;
        // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at
        // its first call. RTLD_LOCAL keeps the library's symbols out of the lookups of others.
        library = dlopen(there ? beside.c_str() : "libidapi32.so", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return LoadFailure(errno);
        // Looked up apart from the rest because its absence has a code of its own. On this and
        // later failures the library stays open until the Engine is destroyed.
        init = reinterpret_cast<DbiInitFnProc>(dlsym(library, "DbiInitFn"));
        if (!init)
            return ErrNoInitEntry;
        // A library short of any other entry is not an engine we can use.
        return Resolve(currentSession, "DbiCurrentSession") && Resolve(shutdown, "DbiShutdown")
                       && Resolve(aliasListOpen, "DbiAliasListOpen") && Resolve(aliasListNext, "DbiAliasListNext")
                       && Resolve(aliasListClose, "DbiAliasListClose") && Resolve(aliasDescribe, "DbiAliasDescribe")
                       && Resolve(branchOpen, "DbiBranchOpen") && Resolve(branchNext, "DbiBranchNext")
                       && Resolve(branchClose, "DbiBranchClose") && Resolve(errorText, "DbiErrorText")
                       && Resolve(errorEntry, "DbiErrorEntry")
                   ? 0
                   : ErrLibraryNotLoaded;
    }

    // A regular file holding a shared object of this machine whose program
    // headers and every segment lie within the file.
    static bool WholeLibrary(const std::string &path)
    {
        // O_NONBLOCK keeps the open from hanging when the name belongs to a pipe without a writer;
        // the descriptor version then refuses what is not a regular file.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool whole = WholeLibrary(fd);
        close(fd);
        return whole;
    }

    static bool WholeLibrary(int fd)
    {
        struct stat st{};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        ElfW(Ehdr) header{};
        if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
            return false;
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != NativeClass
            || header.e_ident[EI_DATA] != NativeData || header.e_ident[EI_VERSION] != EV_CURRENT
            || header.e_type != ET_DYN || header.e_ehsize != sizeof header
            || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
            return false;
        // A 16-bit count times a small structure size cannot overflow 64 bits.
        const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
        // Written as a subtraction after the first test, because adding offset and size could
        // wrap. With a file of 1000 bytes, an offset of 900 and a table of 112 bytes, 112 > 100
        // refuses it.
        if (header.e_phoff > size || tableSize > size - header.e_phoff)
            return false;
        std::vector<ElfW(Phdr)> table(header.e_phnum);
        if (pread(fd, table.data(), tableSize, static_cast<off_t>(header.e_phoff)) != static_cast<ssize_t>(tableSize))
            return false;
        bool loadable = false;
        for (const ElfW(Phdr) &segment : table) {
            // The same overflow-proof form as for the table, applied to segments of every type.
            if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
                return false;
            if (segment.p_type == PT_LOAD) {
                loadable = true;
                // The ELF format lets a segment take more memory than file bytes (the rest is
                // zero-filled), but not less.
                if (segment.p_filesz > segment.p_memsz)
                    return false;
            }
        }
        return loadable;
    }

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static constexpr unsigned char NativeData = ELFDATA2LSB;
#else
    static constexpr unsigned char NativeData = ELFDATA2MSB;
#endif
    static constexpr unsigned char NativeClass = __SIZEOF_POINTER__ == 8 ? ELFCLASS64 : ELFCLASS32;

    // The loader tells the system's error only in its text, which ends in the
    // error's own text; errno is not reliable after dlopen.
    static std::uint16_t LoadFailure(int lastErrno)
    {
        // Reading the loader's message also clears it, so it is fetched once and copied.
        const char *text = dlerror();
        int error = 0;
        if (text) {
            const std::string message = text;
            for (int candidate : {ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, ENOMEM}) {
                char buffer[256];
                const std::string reason = strerror_r(candidate, buffer, sizeof buffer);
                // The size test comes first so that the subtraction cannot wrap. A message ending
                // in ": No such file or directory" matches ENOENT and leads to ErrLibraryNotFound.
                if (message.size() > reason.size() + 2
                    && message.compare(message.size() - reason.size() - 2, std::string::npos, ": " + reason) == 0)
                    error = candidate;
            }
        } else {
            error = lastErrno;
        }
        // Several system errors share the "not found" code; whatever matched no candidate counts
        // as a library that would not load.
        switch (error) {
        case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP:
            return ErrLibraryNotFound;
        case ENOMEM:
            return ErrNoMemory;
        default:
            return ErrLibraryNotLoaded;
        }
    }

    template <class Proc> bool Resolve(Proc &proc, const char *name)
    {
        proc = reinterpret_cast<Proc>(dlsym(library, name));
        return proc != nullptr;
    }

    // The engine's texts for the call that just failed with code.
    std::vector<AnsiString> Texts(std::uint16_t code) const
    {
        std::vector<AnsiString> texts;
        char buffer[MaxTextLength + 1];
        // The general text of the code goes first, then the entries, so the message shows them in
        // that order. With 64 entries at most, there are never more than 65 texts.
        if (errorText && errorText(code, buffer, sizeof buffer) == DBI_OK)
            texts.emplace_back(buffer, strnlen(buffer, MaxTextLength));
        // An engine that never ends its entries is cut off.
        for (std::uint32_t i = 0; errorEntry && i < 64 && errorEntry(i, buffer, sizeof buffer) == DBI_OK; ++i)
            texts.emplace_back(buffer, strnlen(buffer, MaxTextLength));
        return texts;
    }
};

namespace {

// Appends an OEM text converted to ANSI; ASCII, the usual case, as it stands.
void AppendAsAnsi(AnsiString &out, const char *oem)
{
    const std::size_t n = std::strlen(oem);
    // Remembers where the new part begins: what stood in the string before is already ANSI and
    // must not be recoded.
    const std::size_t start = out.size();
    out.append(oem, n);
    if (!IsAscii(std::string_view(out).substr(start)))
        out.replace(start, n, OemToAnsi(std::string(oem, n)));
}

// The hourglass while the engine starts on the main thread.
class Hourglass {
public:
    Hourglass()
    {
        // Takes over only the default cursor, so a cursor set by someone else, or an outer
        // hourglass, is left alone.
        if (Screen && IsMainThread() && Screen->Cursor() == crDefault) {
            Screen->SetCursor(crHourGlass);
            shown_ = true;
        }
    }
    ~Hourglass()
    {
        // Restores only what this object set, and only if nobody has changed the cursor since.
        if (shown_ && Screen && Screen->Cursor() == crHourGlass)
            Screen->SetCursor(crDefault);
    }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;

private:
    bool shown_ = false;
};

} // namespace

// ---------------------------------------------------------------- TSession

TSession::TSession() = default;

TSession::~TSession()
{
    Close();
}

bool TSession::Active() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return handle_ != nullptr;
}

void TSession::Close()
{
    std::lock_guard<std::mutex> guard(lock_);
    Stop();
}

void TSession::Stop()
{
    // Nothing to do for a session that never started, so Close may be called repeatedly.
    if (!handle_)
        return;
    handle_ = nullptr;
    engine_->shutdown();
    engine_.reset();
}

EDBEngineError TSession::Error(std::uint16_t code) const
{
    // Taken from the handle, which Start sets last: an error raised during the start therefore
    // gets the initialisation message.
    const bool active = handle_ != nullptr;
    std::vector<AnsiString> texts;
    if (engine_ && (active || code == EngineConfigError))
        texts = engine_->Texts(code);
    return EDBEngineError(code, EngineMessage(code, active, texts));
}

void TSession::Start()
{
    if (handle_)
        return;
    Hourglass hourglass;
    if (!engine_) {
        // Held locally until the load succeeds. When the throw below leaves the function, the
        // half-loaded library is unloaded and engine_ is still null.
        auto engine = std::make_unique<Engine>();
        if (const std::uint16_t code = engine->Load())
            throw EDBEngineError(code, EngineMessage(code, false, {}));
        engine_ = std::move(engine);
    }
    const DbiResult started = engine_->init(DBI_INTERFACE_VERSION);
    // An engine that was already running serves as well as one started here.
    if (started != DBI_OK && started != EngineAlreadyStarted) {
        // The error is built while the library is loaded, since its texts may come from there;
        // only then is the library let go.
        EDBEngineError error = Error(started);
        engine_.reset();
        throw error;
    }
    DbiSession session = nullptr;
    const DbiResult code = engine_->currentSession(&session);
    if (code != DBI_OK || !session) {
        // A call that succeeds but yields no session still has to be reported as a failure, so it
        // gets a code.
        EDBEngineError error = Error(code != DBI_OK ? code : DBIERR_NOT_STARTED);
        // Unlike the failure above, initialisation had succeeded here, so it is undone before the
        // unload.
        engine_->shutdown();
        engine_.reset();
        throw error;
    }
    handle_ = session;
}

void TSession::GetAliasNames(TStrings *list)
{
    list->BeginUpdate();
    try {
        list->Clear();
        DbiAliasList aliases = nullptr;
        // Only a carrier for two entry points; its library stays null, so its destructor unloads
        // nothing.
        Engine api;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Start();
            if (const DbiResult code = engine_->aliasListOpen(&aliases))
                throw Error(code);
            // The fetch loop runs without the lock, so it works from these copies instead of
            // engine_. Whatever adding to the list sets off can then use the session without
            // deadlocking on this non-recursive mutex.
            api.aliasListNext = engine_->aliasListNext;
            api.aliasListClose = engine_->aliasListClose;
        }
        try {
            // The end of the list and a failed fetch look alike: neither is reported.
            DbiAliasRecord record;
            // strnlen bounds the read for a name that fills its whole field and has no terminator.
            while (api.aliasListNext(aliases, &record) == DBI_OK)
                list->Add(OemToAnsi(std::string(record.name, strnlen(record.name, sizeof record.name))));
        } catch (...) {
            // Closed on this path too, otherwise an exception while adding would leave the
            // engine's list open.
            api.aliasListClose(aliases);
            throw;
        }
        api.aliasListClose(aliases);
    } catch (...) {
        // Balances BeginUpdate before the exception goes on.
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();
}

void TSession::GetAliasParams(const AnsiString &alias, TStrings *list)
{
    list->Clear();
    try {
        // Cut before recoding: the conversion is byte for byte, so the result keeps to the
        // engine's name size.
        const std::string name = AnsiToOem(alias.substr(0, DBI_NAME_SIZE - 1));
        DbiBranch branch = nullptr;
        bool standard = false;
        Engine api;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Start();
            DbiAliasDesc desc;
            if (const DbiResult code = engine_->aliasDescribe(name.c_str(), &desc))
                throw Error(code);
            standard = SameAscii(std::string_view(desc.type, strnlen(desc.type, sizeof desc.type)), "STANDARD");
            std::string path;
            // The fixed parts take 11 and 8 characters, 19 together, so the path is built without
            // growing again.
            path.reserve(name.size() + 20);
            // A STANDARD alias "Sales" is read from "\DATABASES\Sales\DB INFO", an alias of
            // another type from "\DATABASES\Sales\DB OPEN".
            path.append("\\DATABASES\\").append(name).append(standard ? "\\DB INFO" : "\\DB OPEN");
            if (const DbiResult code = engine_->branchOpen(path.c_str(), DBI_OPEN_READ_ONLY, &branch))
                throw Error(code);
            api.branchNext = engine_->branchNext;
            api.branchClose = engine_->branchClose;
        }
        try {
            // As for the names, the end of the branch and an error both just end it.
            DbiBranchEntry entry;
            // Declared outside the loop so that its storage is reused from one entry to the next.
            AnsiString line;
            bool typeLeft = standard;  // a STANDARD alias's first TYPE line is left out
            while (api.branchNext(branch, &entry) == DBI_OK) {
                const char *entryName = entry.name ? entry.name : "";
                // Entry names hold no "=", so a line's name is its entry's name.
                if (typeLeft && SameAscii(entryName, "TYPE")) {
                    // Only the first is dropped; a later TYPE entry is listed like any other.
                    typeLeft = false;
                    continue;
                }
                line.assign(entryName).append(1, '=');
                AppendAsAnsi(line, entry.value ? entry.value : "");
                list->Add(line);
            }
        } catch (...) {
            api.branchClose(branch);
            throw;
        }
        api.branchClose(branch);
    } catch (...) {
        // Takes back the lines added before the failure, so the caller never sees half a list.
        list->Clear();
        throw;
    }
}

// ---------------------------------------------------------------- unit

void InitDBTables()
{
    // A second call keeps the existing session, with its engine if that is running.
    if (!Session)
        Session = new TSession;
}

void DoneDBTables()
{
    delete Session;  // closes it
    Session = nullptr;
}

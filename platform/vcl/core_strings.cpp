#include "vcl_core.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- TStrings

TStrings::~TStrings() = default;

int TStrings::Add(const AnsiString &s)
{
    const int index = Count();
    Insert(index, s);
    return index;
}

void TStrings::BeginUpdate()
{
    if (updateCount_++ == 0)
        SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    if (updateCount_ > 0 && --updateCount_ == 0)
        SetUpdateState(false);
}

void TStrings::Assign(const TStrings &source)
{
    if (&source == this)
        return;
    BeginUpdate();
    try {
        Clear();
        AddStrings(source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::AddStrings(const TStrings &source)
{
    const int n = source.Count();
    for (int i = 0; i < n; ++i)
        Add(source.Get(i));
}

AnsiString TStrings::Names(int index) const
{
    const AnsiString line = Get(index);
    return line.substr(0, line.find('='));
}

int TStrings::IndexOf(const AnsiString &s) const
{
    const int n = Count();
    for (int i = 0; i < n; ++i)
        if (Get(i) == s)
            return i;
    return -1;
}

AnsiString TStrings::Text() const
{
    const int n = Count();
    size_t size = 0;
    for (int i = 0; i < n; ++i)
        size += Get(i).size() + 2;
    AnsiString text;
    text.reserve(size);
    for (int i = 0; i < n; ++i) {
        text += Get(i);
        text += "\r\n";
    }
    return text;
}

namespace {

[[noreturn]] void raiseCreateError(const AnsiString &fileName)
{
    throw EFCreateError("Impossible de créer le fichier ", fileName);
}

[[noreturn]] void raiseWriteError()
{
    throw EWriteError("Erreur d'écriture dans le flux");
}

// The new text's file until it is renamed over the report: unnamed while it is
// written, so that a save that dies leaves nothing; removed again on failure
// once it has a name.
struct TempFile {
    AnsiString path;
    int fd = -1;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

AnsiString directoryOf(const AnsiString &fileName)
{
    const auto slash = fileName.rfind('/');
    if (slash == AnsiString::npos)
        return ".";
    return slash == 0 ? AnsiString("/") : fileName.substr(0, slash);
}

// fileName with ".XXXXXX" appended, the X's random letters and digits.
AnsiString temporaryName(const AnsiString &fileName)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    AnsiString name = fileName + '.';
    for (unsigned char r : random)
        name += letters[r % (sizeof letters - 1)];
    return name;
}

// The whole text, flushed to the disk.
void writeAll(int fd, const AnsiString &text)
{
    const char *data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            raiseWriteError();
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (::fsync(fd) != 0)
        raiseWriteError();
}

// Gives the unnamed file a name beside the report.
bool linkIn(TempFile &temp, const AnsiString &fileName)
{
    const AnsiString self = "/proc/self/fd/" + std::to_string(temp.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const AnsiString name = temporaryName(fileName);
        int result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno != EEXIST)  // no /proc: the privileged way
            result = ::linkat(temp.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (result == 0) {
            temp.path = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

void TStrings::SaveToFile(const AnsiString &fileName) const
{
    // A normal file gets the mode a new file gets under the user's umask; a
    // report already there keeps its read and write bits, nothing more. A read-only
    // report is refused to every user, root too. A symbolic link at the name is
    // replaced, its target never opened; anything else there cannot be replaced.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            if (!(st.st_mode & S_IWUSR) || ::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0)
                raiseCreateError(fileName);
            mode = st.st_mode & 0666;
        } else if (!S_ISLNK(st.st_mode)) {
            raiseCreateError(fileName);
        }
    }

    const AnsiString text = Text();

    TempFile temp;
    temp.fd = ::open(directoryOf(fileName).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (temp.fd >= 0) {
        ::fchmod(temp.fd, mode);
        writeAll(temp.fd, text);
        if (!linkIn(temp, fileName)) {
            ::close(temp.fd);
            temp.fd = -1;
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        raiseCreateError(fileName);
    }
    if (temp.path.empty()) {
        // No unnamed files here, or no way to name one: a named file, removed on failure.
        temp.path = fileName + ".XXXXXX";
        temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
        if (temp.fd < 0) {
            temp.path.clear();
            raiseCreateError(fileName);
        }
        ::fchmod(temp.fd, mode);
        writeAll(temp.fd, text);
    }
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        raiseWriteError();
    if (::rename(temp.path.c_str(), fileName.c_str()) != 0)
        raiseCreateError(fileName);
    temp.path.clear();
}

// ---------------------------------------------------------------- TStringList

AnsiString TStringList::Get(int index) const { return At(index); }

const AnsiString &TStringList::At(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    return lines_[static_cast<size_t>(index)];
}

int TStringList::Add(const AnsiString &s)
{
    lines_.push_back(s);
    return Count() - 1;
}

void TStringList::Insert(int index, const AnsiString &s)
{
    if (index < 0 || index > Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    lines_.erase(lines_.begin() + index);
}

AnsiString TStringList::Text() const
{
    // The lines as they stand, without a copy of each.
    size_t size = 0;
    for (const AnsiString &line : lines_)
        size += line.size() + 2;
    AnsiString text;
    text.reserve(size);
    for (const AnsiString &line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStringList::Assign(const TStrings &source)
{
    if (&source == this)
        return;
    if (auto *list = dynamic_cast<const TStringList *>(&source)) {
        BeginUpdate();
        lines_ = list->lines_;
        EndUpdate();
        return;
    }
    TStrings::Assign(source);
}

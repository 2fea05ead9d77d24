#include "vcl_core.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
    throw EFCreateError("Impossible de créer le fichier " + fileName);
}

[[noreturn]] void raiseWriteError()
{
    throw EWriteError("Erreur d'écriture dans le flux");
}

// Removes the temporary file unless the save got as far as renaming it.
struct TempFile {
    AnsiString path;
    int fd = -1;
    bool keep = false;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!keep && !path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

void TStrings::SaveToFile(const AnsiString &fileName) const
{
    // An existing entry must be a file that may be written; a directory of that
    // name, or a file on a read-only medium, cannot be replaced.
    struct stat st {};
    const bool exists = ::lstat(fileName.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            raiseCreateError(fileName);
        const int probe = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            raiseCreateError(fileName);
        ::close(probe);
    }

    const AnsiString text = Text();

    TempFile temp;
    temp.path = fileName + ".XXXXXX";
    temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        temp.path.clear();
        raiseCreateError(fileName);
    }
    // A normal file: the mode a newly created file gets under the user's umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temp.fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));

    const char *data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(temp.fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            raiseWriteError();
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (::fsync(temp.fd) != 0)
        raiseWriteError();
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        raiseWriteError();
    if (::rename(temp.path.c_str(), fileName.c_str()) != 0)
        raiseCreateError(fileName);
    temp.keep = true;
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

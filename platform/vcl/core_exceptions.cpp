/*
 * Builds exceptions that carry their text and the module and offset they were raised from, found
 * through dladdr, and supplies the silent-style abort and a message punctuation helper.
 */
#include "vcl_core.h"

#include <dlfcn.h>

#include <utility>

Exception::Exception(AnsiString message)
    : Message(std::move(message))
{
    // The caller of the constructor is the place that raised the exception.
    NoteRaiser(__builtin_extract_return_addr(__builtin_return_address(0)));
}

Exception::Exception(const AnsiString &text, const AnsiString &path)
    : Message(text + path)
    , PathStart(text.size())
    , PathLength(path.size())
{
    NoteRaiser(__builtin_extract_return_addr(__builtin_return_address(0)));
}

void Exception::NoteRaiser(void *where)
{
    Dl_info info{};
    if (dladdr(where, &info) && info.dli_fname) {
        AnsiString file = info.dli_fname;
        const auto slash = file.rfind('/');
        RaiseModule = slash == AnsiString::npos ? file : file.substr(slash + 1);
        // Subtracting the load base gives an offset that stays the same from run to run:
        // 0x7f001234 in a module loaded at 0x7f000000 becomes 0x1234.
        RaiseOffset = reinterpret_cast<const void *>(static_cast<const char *>(where)
                                                     - static_cast<const char *>(info.dli_fbase));
    } else {
        RaiseOffset = where;
    }
}

Exception::~Exception() = default;

void Abort()
{
    throw EAbort("Operation abandonnée");
}

AnsiString MessageWithFullStop(const AnsiString &message)
{
    // The unsigned cast keeps bytes from 0x80 up, such as an accented last letter, above '.'; as
    // negative chars they would get no full stop.
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.')
        return message;
    return message + '.';
}

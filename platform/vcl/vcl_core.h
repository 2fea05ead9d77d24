// Class library: the parts that need no window system.
// Included through vcl.h; not to be included on its own.
#pragma once

#include <exception>
#include <string>
#include <vector>

class QString;

// Text in the class library is 8-bit ANSI (Windows-1252) bytes.
using AnsiString = std::string;

// ---------------------------------------------------------------- exceptions

// Base of every exception the class library and the program raise. It remembers
// where it was raised (module file name and offset within it) for the run-time's
// default handler.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message);
    // The message text followed by a file's path, which is the file system's
    // bytes rather than ANSI text.
    Exception(const AnsiString &text, const AnsiString &path);
    ~Exception() override;
    const char *what() const noexcept override { return Message.c_str(); }
    virtual const char *ClassName() const { return "Exception"; }

    AnsiString Message;
    // Where Message holds a path: shown decoded as a file name, not as ANSI text.
    AnsiString::size_type PathStart = AnsiString::npos;
    AnsiString::size_type PathLength = 0;
    // Where the exception was raised; filled by the constructor.
    AnsiString RaiseModule;   // base name of the module's file
    const void *RaiseOffset = nullptr;  // address within that module

private:
    void NoteRaiser(void *where);
};

#define VCL_DECLARE_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                                  \
    public:                                                                     \
        using Base::Base;                                                       \
        const char *ClassName() const override { return #Name; }                \
    };

VCL_DECLARE_EXCEPTION(EAbort, Exception)
VCL_DECLARE_EXCEPTION(EOutOfResources, Exception)
VCL_DECLARE_EXCEPTION(EPrinter, Exception)
VCL_DECLARE_EXCEPTION(EStreamError, Exception)
VCL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VCL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VCL_DECLARE_EXCEPTION(EWriteError, EStreamError)
VCL_DECLARE_EXCEPTION(EReadError, EStreamError)
VCL_DECLARE_EXCEPTION(EStringListError, Exception)

// The class library's silent abort.
[[noreturn]] void Abort();

// The message text the class library shows for an exception: a full stop is
// appended unless the message is empty or ends in a character whose code is at
// most that of the full stop.
AnsiString MessageWithFullStop(const AnsiString &message);

// ---------------------------------------------------------------- string lists

// An ordered list of text lines.
class TStrings {
public:
    virtual ~TStrings();

    virtual int Count() const = 0;
    virtual AnsiString Get(int index) const = 0;
    AnsiString operator[](int index) const { return Get(index); }
    AnsiString Strings(int index) const { return Get(index); }

    // Appends a line; answers its index.
    virtual int Add(const AnsiString &s);
    virtual void Insert(int index, const AnsiString &s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // Update bracket: while open, a list tied to a control does not redraw.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Replaces the lines with those of source, as one update.
    virtual void Assign(const TStrings &source);
    void AddStrings(const TStrings &source);

    // The part of line index before its first "=" (the whole line when none).
    AnsiString Names(int index) const;
    int IndexOf(const AnsiString &s) const;

    // Every line followed by CR LF.
    virtual AnsiString Text() const;

    // Writes Text() to fileName, replacing the file whole. The new text goes to an
    // unnamed file beside it first (a named temporary one where the file system
    // has none) and is renamed over the old one only once it is written and
    // flushed, so a failed or killed save leaves the earlier file intact. The
    // result is a regular file with read and write bits only; a symbolic link at
    // the name is replaced, not followed. Raises EFCreateError when the file
    // cannot be created (a read-only file, a directory or other non-file at the
    // name), EWriteError when the text cannot be written in full.
    void SaveToFile(const AnsiString &fileName) const;

protected:
    virtual void SetUpdateState(bool /*updating*/) {}

private:
    int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    int Count() const override { return static_cast<int>(lines_.size()); }
    AnsiString Get(int index) const override;
    // Line index itself, without a copy.
    const AnsiString &At(int index) const;
    int Add(const AnsiString &s) override;
    void Insert(int index, const AnsiString &s) override;
    void Delete(int index) override;
    void Clear() override { lines_.clear(); }
    void Assign(const TStrings &source) override;
    AnsiString Text() const override;

private:
    std::vector<AnsiString> lines_;
};

// ---------------------------------------------------------------- text encodings

// Windows-1252 bytes to Unicode for display (bytes the code page leaves
// undefined become U+FFFD), and back (characters it cannot hold become "?").
QString AnsiToQString(const AnsiString &s);
AnsiString QStringToAnsi(const QString &s);

// ---------------------------------------------------------------- system utilities

// The part of fileName up to and including its last path delimiter "/"; empty
// when there is none.
constexpr char PathDelim = '/';
AnsiString ExtractFilePath(const AnsiString &fileName);

// Local date and time.
struct TDateTime {
    int Year = 1900, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
TDateTime Now();

// Regional date and time settings, read from the LC_TIME locale.
struct TFormatSettings {
    AnsiString ShortDateFormat;  // e.g. "mm/dd/yyyy"
    AnsiString LongTimeFormat;   // e.g. "h:mm:ss AMPM"
    char DateSeparator = '/';
    char TimeSeparator = ':';
    AnsiString TimeAMString, TimePMString;
};
TFormatSettings ReadFormatSettings();

// The short date, then, unless hours, minutes and seconds are all zero, one blank
// and the long time.
AnsiString DateTimeToStr(const TDateTime &dt, const TFormatSettings &settings);
AnsiString DateTimeToStr(const TDateTime &dt);  // with ReadFormatSettings()

// Starts a program: the text before the first blank names it (looked up on PATH),
// the whole rest of the line is its one argument. Where no such program exists the
// argument is handed to the desktop's opener. Never through a shell, and the
// argument's bytes reach the program unchanged; it runs detached. Answers a value
// above 31 on success, as the system call does.
unsigned WinExec(const AnsiString &cmdLine, unsigned showCmd);

constexpr unsigned SW_HIDE = 0;
constexpr unsigned SW_SHOWNORMAL = 1;
constexpr unsigned SW_SHOWMAXIMIZED = 3;
constexpr unsigned SW_SHOWMINNOACTIVE = 7;
constexpr unsigned SW_SHOWDEFAULT = 10;

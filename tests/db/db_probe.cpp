// Starts the default session once, as the program's first use does, and
// prints what came of it, one "key=value" line each. With the argument "gui"
// the class library's application and screen exist during the start.
#include <DBTables.h>
#include <vcl.h>

#include <cstdio>
#include <fstream>
#include <string>

// Looked up by the fixture engines while they start.
extern "C" __attribute__((visibility("default"))) int probe_cursor()
{
    return Screen ? Screen->Cursor() : 0;
}

static bool EngineMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libidapi32.so") != std::string::npos)
            return true;
    return false;
}

int main(int argc, char **argv)
{
    const bool gui = argc > 1 && std::string(argv[1]) == "gui";
    if (gui)
        InitVcl(argc, argv);
    InitDBTables();
    TStringList names;
    try {
        Session->GetAliasNames(&names);
        std::printf("code=0\n");
    } catch (const EDBEngineError &e) {
        AnsiString message = e.Message;
        for (std::size_t at; (at = message.find("\r\n")) != AnsiString::npos;)
            message.replace(at, 2, "|");
        std::printf("code=%04X\nmessage=%s\n", e.ErrorCode(), message.c_str());
    }
    AnsiString list;
    for (int i = 0; i < names.Count(); ++i)
        list += (i ? "," : "") + names[i];
    std::printf("names=%s\nactive=%d\nloaded=%d\n", list.c_str(), Session->Active() ? 1 : 0, EngineMapped() ? 1 : 0);
    if (gui)
        std::printf("cursor after start=%d\n", Screen->Cursor());
    std::fflush(stdout);
    DoneDBTables();
    if (gui)
        DoneVcl();
    return 0;
}

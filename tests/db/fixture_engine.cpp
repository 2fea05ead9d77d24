/* A stand-in engine for the start tests, built in several variants:
 *   FIXTURE_NO_INIT      no "DbiInitFn" at all
 *   FIXTURE_INIT_RESULT  what "DbiInitFn" answers (default 0)
 * Its alias list holds two names, one with the CP 850 byte 0x82. */
#include "idapi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#ifndef FIXTURE_INIT_RESULT
#define FIXTURE_INIT_RESULT 0
#endif

static int listed;
struct DbiSession_ {
    int unused;
};
static DbiSession_ session;

extern "C" {

#ifndef FIXTURE_NO_INIT
DbiResult DbiInitFn(uint32_t version)
{
    /* Lets the probe report the screen cursor as it is during the start. */
    auto cursor = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "probe_cursor"));
    (void)version;
    if (cursor)
        std::printf("cursor during start=%d\n", cursor());
    return FIXTURE_INIT_RESULT;
}
#endif

DbiResult DbiCurrentSession(DbiSession *s)
{
    *s = &session;
    return DBI_OK;
}

DbiResult DbiShutdown()
{
    return DBI_OK;
}

DbiResult DbiAliasListOpen(DbiAliasList *list)
{
    listed = 0;
    *list = reinterpret_cast<DbiAliasList>(&listed);
    return DBI_OK;
}

DbiResult DbiAliasListNext(DbiAliasList list, DbiAliasRecord *record)
{
    static const char *const names[] = {"FIXTURE", "Caf\x82"};
    (void)list;
    if (listed >= 2)
        return DBIERR_END_OF_LIST;
    std::memset(record, 0, sizeof *record);
    std::strcpy(record->name, names[listed++]);
    return DBI_OK;
}

DbiResult DbiAliasListClose(DbiAliasList list)
{
    (void)list;
    return DBI_OK;
}

DbiResult DbiAliasDescribe(const char *name, DbiAliasDesc *desc)
{
    (void)name;
    (void)desc;
    return DBIERR_UNKNOWN_ALIAS;
}

DbiResult DbiBranchOpen(const char *path, uint32_t mode, DbiBranch *branch)
{
    (void)path;
    (void)mode;
    (void)branch;
    return DBIERR_NO_BRANCH;
}

DbiResult DbiBranchNext(DbiBranch branch, DbiBranchEntry *entry)
{
    (void)branch;
    (void)entry;
    return DBIERR_END_OF_LIST;
}

DbiResult DbiBranchClose(DbiBranch branch)
{
    (void)branch;
    return DBI_OK;
}

/* Texts meant for the message rules: blanks around, a repeat in another case,
 * an empty one and one longer than a message line may be. */
DbiResult DbiErrorText(DbiResult code, char *buffer, uint32_t size)
{
    std::snprintf(buffer, size, "  Fixture failure %04X  ", static_cast<unsigned>(code));
    return DBI_OK;
}

DbiResult DbiErrorEntry(uint32_t index, char *buffer, uint32_t size)
{
    static char longText[201];
    const char *texts[] = {"fixture FAILURE %04X", "", longText, "\tLast entry"};
    std::memset(longText, 'x', 200);
    if (index >= 4)
        return DBIERR_END_OF_LIST;
    std::snprintf(buffer, size, texts[index], static_cast<unsigned>(FIXTURE_INIT_RESULT));
    return DBI_OK;
}

} // extern "C"

/* The database engine's C interface (libidapi32.so).
 *
 * The engine is loaded at run time with dlopen; its user looks every entry up
 * by the name given beside its pointer type below. Every entry answers a
 * DbiResult: DBI_OK (0) on success, else one of the codes below.
 *
 * Text: names and values are in the OEM code page (CP 850) and end in a NUL.
 * Error texts are in the ANSI code page (Windows-1252), ready to be shown.
 *
 * One engine per process. The engine keeps its own lock, so its entries may be
 * called from any thread; the last failed call's error entries are shared by
 * all threads.
 */
#ifndef IDAPI_H
#define IDAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t DbiResult;

/* The interface version a user is built for; DbiInitFn refuses any other. */
#define DBI_INTERFACE_VERSION 1u

/* ------------------------------------------------------------ result codes */
#define DBI_OK                0x0000u
#define DBIERR_END_OF_LIST    0x2101u /* a fetch after the last record or entry */
#define DBIERR_NO_MEMORY      0x2501u
#define DBIERR_ALREADY_STARTED 0x2A07u /* DbiInitFn on a started engine: not a failure */
#define DBIERR_BAD_VERSION    0x2A08u /* DbiInitFn with another interface version */
#define DBIERR_CONFIG         0x2F01u /* the configuration file cannot be used */
#define DBIERR_NOT_STARTED    0x3101u
#define DBIERR_BAD_HANDLE     0x3102u
#define DBIERR_BAD_ARGUMENT   0x3103u
#define DBIERR_UNKNOWN_ALIAS  0x3201u
#define DBIERR_NO_BRANCH      0x3202u

/* ------------------------------------------------------------ records */

#define DBI_NAME_SIZE 32 /* a name of at most 31 characters and its NUL */

/* One record of the alias list. */
typedef struct DbiAliasRecord {
    char name[DBI_NAME_SIZE];
    char type[DBI_NAME_SIZE]; /* the alias's TYPE, cut to 31 characters */
} DbiAliasRecord;

/* The description of one alias. */
typedef struct DbiAliasDesc {
    char name[DBI_NAME_SIZE];
    char type[DBI_NAME_SIZE]; /* the alias's TYPE, cut to 31 characters; empty when it has none */
} DbiAliasDesc;

/* One entry of a configuration branch. The texts belong to the cursor and stay
 * valid until the next fetch from it or its close. */
typedef struct DbiBranchEntry {
    const char *name;
    const char *value;
} DbiBranchEntry;

/* The only way a branch can be opened: the engine never writes its configuration. */
#define DBI_OPEN_READ_ONLY 1u

typedef struct DbiSession_ *DbiSession;
typedef struct DbiAliasList_ *DbiAliasList;
typedef struct DbiBranch_ *DbiBranch;

/* ------------------------------------------------------------ entries */

/* "DbiInitFn": reads the configuration and starts the engine. A started engine
 * answers DBIERR_ALREADY_STARTED and stays as it is. */
typedef DbiResult (*DbiInitFnProc)(uint32_t interfaceVersion);

/* "DbiCurrentSession": the engine's session, valid until shut-down. */
typedef DbiResult (*DbiCurrentSessionProc)(DbiSession *session);

/* "DbiShutdown": stops the engine and forgets its configuration. Lists and
 * branches still open keep what they had until they are closed. */
typedef DbiResult (*DbiShutdownProc)(void);

/* "DbiAliasListOpen", "DbiAliasListNext", "DbiAliasListClose": every alias, in
 * the configuration's order. */
typedef DbiResult (*DbiAliasListOpenProc)(DbiAliasList *list);
typedef DbiResult (*DbiAliasListNextProc)(DbiAliasList list, DbiAliasRecord *record);
typedef DbiResult (*DbiAliasListCloseProc)(DbiAliasList list);

/* "DbiAliasDescribe": the alias of that name, compared without regard to case. */
typedef DbiResult (*DbiAliasDescribeProc)(const char *name, DbiAliasDesc *desc);

/* "DbiBranchOpen", "DbiBranchNext", "DbiBranchClose": the entries of the branch
 * at path (nodes separated by "\", a leading "\" optional, nodes compared
 * without regard to case), in the configuration's order. */
typedef DbiResult (*DbiBranchOpenProc)(const char *path, uint32_t mode, DbiBranch *branch);
typedef DbiResult (*DbiBranchNextProc)(DbiBranch branch, DbiBranchEntry *entry);
typedef DbiResult (*DbiBranchCloseProc)(DbiBranch branch);

/* "DbiErrorText": the engine's text for a code, into buffer (NUL-terminated,
 * cut to size - 1 bytes). An unknown code gets an empty text. */
typedef DbiResult (*DbiErrorTextProc)(DbiResult code, char *buffer, uint32_t size);

/* "DbiErrorEntry": the further texts that the last failed call left, numbered
 * from 0; DBIERR_END_OF_LIST after the last. A successful call keeps them. */
typedef DbiResult (*DbiErrorEntryProc)(uint32_t index, char *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif

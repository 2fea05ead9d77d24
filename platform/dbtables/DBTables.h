// The database layer: the default session over the database engine
// (libidapi32.so, loaded on the session's first use), and its exceptions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "vcl.h"

VCL_DECLARE_EXCEPTION(EDatabaseError, Exception)

// A failure of the database engine, with the engine's 16-bit code.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(std::uint16_t errorCode, AnsiString message);
    const char *ClassName() const override { return "EDBEngineError"; }
    std::uint16_t ErrorCode() const { return errorCode_; }

private:
    std::uint16_t errorCode_;
};

// A database connection component; the program only places one.
class TDatabase : public TComponent {
public:
    using TComponent::TComponent;
};

// A session with the database engine. Inactive until its first use, which
// loads and starts the engine; a start that fails leaves it inactive, and the
// next use tries again.
class TSession {
public:
    TSession();
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    // Empties list, then adds the name of every alias the engine knows.
    void GetAliasNames(TStrings *list);
    // Empties list, then adds one "name=value" line per parameter of the alias.
    // The list is empty again when this raises.
    void GetAliasParams(const AnsiString &alias, TStrings *list);

    // Holds the engine's session.
    bool Active() const;
    // Shuts the engine down and unloads it, when the session is active.
    void Close();
    AnsiString SessionName() const { return "Default"; }

private:
    struct Engine;
    void Start();  // the lock is held
    void Stop();   // the lock is held
    EDBEngineError Error(std::uint16_t code) const;  // the lock is held

    mutable std::mutex lock_;
    std::unique_ptr<Engine> engine_;  // the loaded library; null when not loaded
    const void *handle_ = nullptr;    // the engine's session; null while inactive
};

// The default session, from InitDBTables to DoneDBTables.
extern TSession *Session;

void InitDBTables();
// Closes the default session (the engine is shut down only if it was started)
// and frees it.
void DoneDBTables();

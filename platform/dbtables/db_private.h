// Inner parts of the database layer, open to its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl.h"

namespace dbtables {

// Codes of the layer's own, for an engine that cannot be started.
constexpr std::uint16_t ErrLibraryNotFound = 0x2108;
constexpr std::uint16_t ErrLibraryNotLoaded = 0x2109;
constexpr std::uint16_t ErrNoMemory = 0x2501;
constexpr std::uint16_t ErrNoInitEntry = 0x2A06;
constexpr std::uint16_t EngineAlreadyStarted = 0x2A07;
constexpr std::uint16_t EngineConfigError = 0x2F01;

// The message of an EDBEngineError for code: the initialisation message while
// the session is inactive (unless the code is the configuration's), else the
// engine's texts for the failed call, else "Erreur BDE $XXXX".
AnsiString EngineMessage(std::uint16_t code, bool sessionActive, const std::vector<AnsiString> &engineTexts);

// The OEM code page (850) and the ANSI code page (1252), converted by iconv.
// A character without a counterpart in the other code page becomes "?".
AnsiString OemToAnsi(const std::string &oem);
std::string AnsiToOem(const AnsiString &ansi);

} // namespace dbtables

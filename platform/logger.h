#pragma once
// Diagnostic lines go to standard error, one line each, in the fixed forms below.
#include <cstdint>
#include <exception>
#include <string>

namespace OstrelImport {

// "[Ostrel] catch at <op>: <what>" for a standard exception (op "?" when empty).
void LogCatch(const std::string& operation, const std::exception& error);
// "[Ostrel] catch at <op>: unknown" for anything else caught.
void LogCatchUnknown(const std::string& operation);
// "[Ostrel] catch at <op>: HRESULT=0x%08X <message>" for a platform error with a code.
void LogCatchCode(const std::string& operation, uint32_t code, const std::string& message);

// Runs body, logging what it throws under operation; a throw gives T's default value (background
// jobs whose failure means "nothing to show").
template <typename T, typename Body>
T LoggedOrDefault(const char* operation, Body&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    LogCatch(operation, error);
  } catch (...) {
    LogCatchUnknown(operation);
  }
  return T();
}
// A fixed diagnostic text, written as given (it carries its own newline).
void DebugLine(const std::string& text);

}  // namespace OstrelImport

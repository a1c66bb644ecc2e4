/*
 * Formats caught errors into fixed stack buffers and writes them to stderr, with a shared helper
 * doing the output for the catch reports and plain debug text alike.
 */
#include "platform/logger.h"

#include <cstdint>
#include <cstdio>

namespace OstrelImport {
namespace {

const char* OpName(const std::string& operation) {
  return operation.empty() ? "?" : operation.c_str();
}

void Emit(const char* buffer) {
  // Uses fputs, so percent signs inside a message are printed as they are.
  std::fputs(buffer, stderr);
  std::fflush(stderr);
}

}  // namespace

void LogCatch(const std::string& operation, const std::exception& error) {
  char buffer[256];
  // The buffer size bounds the line: longer text is cut to 255 bytes plus the terminator.
  std::snprintf(buffer, sizeof buffer, "[Ostrel] catch at %s: %s\n", OpName(operation),
                error.what());
  Emit(buffer);
}

void LogCatchUnknown(const std::string& operation) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "[Ostrel] catch at %s: unknown\n", OpName(operation));
  Emit(buffer);
}

void LogCatchCode(const std::string& operation, uint32_t code, const std::string& message) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "[Ostrel] catch at %s: HRESULT=0x%08X %s\n",
                OpName(operation), static_cast<unsigned>(code), message.c_str());
  Emit(buffer);
}

// Adds neither prefix nor newline.
void DebugLine(const std::string& text) { Emit(text.c_str()); }

}  // namespace OstrelImport

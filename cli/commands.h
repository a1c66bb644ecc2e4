#pragma once
// The ostrel-cli commands. Each takes the arguments after its own name and returns the exit status.
#include <cstdint>
#include <string>
#include <vector>

#include "sources/local_scan.h"

namespace OstrelCli {

using Args = std::vector<std::string>;

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCatalogUnavailable = 3;
constexpr int kExitFolderNotCreated = 4;
constexpr int kExitVerificationFailed = 5;
constexpr int kExitPostActionFailed = 6;
constexpr int kExitCancelled = 130;

int RunScan(const Args& args);
int RunHash(const Args& args);
int RunImport(const Args& args);
int RunDevices(const Args& args);
int RunInfo(const Args& args);
int RunGroups(const Args& args);
int RunSettings(const Args& args);
int RunJobs(const Args& args);

// Prints "ostrel-cli: <message>" on standard error and returns kExitUsage.
int UsageError(const std::string& message);

// A path or name from the file system as JSON-safe UTF-8: invalid bytes become U+FFFD.
std::string JsonSafeText(const std::string& bytes);

// "ostrel-cli: <message>" on standard error.
void PrintError(const std::string& message);

// The reason behind one of the engine's error numbers, with the number: "permission denied
// (error 5)".
std::string ErrorText(uint32_t code);

// Why a folder could not be created, found from the nearest part of its path that exists.
std::string WhyFolderCannotBeMade(const std::string& folder);

// "ostrel-cli: skipped '<path>': <reason>" on standard error for each entry a scan left out.
void PrintSkipped(const OstrelPhotos::ScanResult& scan);

}  // namespace OstrelCli

// ostrel-cli settings get KEY | settings set KEY bool|int32|double|string VALUE
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "cli/commands.h"
#include "settings/settings_store.h"

namespace OstrelCli {
namespace {

constexpr const char* kUsageText =
    "usage: ostrel-cli settings get KEY | settings set KEY bool|int32|double|string VALUE";

// A new alternative in SettingValue needs its own branch: the last line takes whatever is left for
// a string, and std::get throws when it is not one.
std::string FormatValue(const OstrelImport::SettingValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const int32_t* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&value)) {
    char buffer[64];
    // Shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
    // to_chars writes no terminating zero, so the length comes from the returned pointer.
    return std::string(buffer, result.ptr);
  }
  return std::get<std::string>(value);
}

// Assigns value only on success; on false it is left as the caller passed it.
bool ParseValue(const std::string& type, const std::string& text,
                OstrelImport::SettingValue& value) {
  if (type == "bool") {
    if (text == "true")
      value = true;
    else if (text == "false")
      value = false;
    else
      return false;
    return true;
  }
  if (type == "int32") {
    int32_t number = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    // from_chars stops at the first character it can't use, so "12x" yields 12 but fails the end
    // test; "2147483648" fails as out of range.
    if (text.empty() || result.ec != std::errc() || result.ptr != end) return false;
    value = number;
    return true;
  }
  if (type == "double") {
    // strtod skips leading spaces, and for empty text it returns 0 with end already at the text's
    // end, so both would pass the test below.
    if (text.empty() || text.front() == ' ') return false;
    // strtod sets errno on a range error but never clears it; an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // "1.5x" leaves end short of the text's end, and "1e999" overflows to ERANGE.
    if (end != text.c_str() + text.size() || errno == ERANGE) return false;
    value = number;
    return true;
  }
  if (type == "string") {
    value = text;
    return true;
  }
  return false;
}

}  // namespace

int RunSettings(const Args& args) {
  if (args.size() == 2 && args[0] == "get") {
    if (args[1].empty()) return UsageError(kUsageText);
    const auto value = OstrelImport::ReadSettingValue(args[1]);
    if (!value) {
      std::fprintf(stderr, "ostrel-cli: no setting '%s' is stored (or the settings file could not be read)\n", JsonSafeText(args[1]).c_str());
      return kExitErrors;
    }
    // The type isn't printed, so a string "true" and a bool true look the same.
    const std::string text = FormatValue(*value) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  if (args.size() == 4 && args[0] == "set") {
    if (args[1].empty()) return UsageError(kUsageText);
    OstrelImport::SettingValue value;
    // Checked before parsing so that a wrong type and a wrong value get different messages; the
    // names must match the branches of ParseValue.
    if (args[2] != "bool" && args[2] != "int32" && args[2] != "double" && args[2] != "string") {
      return UsageError("unknown type '" + args[2] + "' (bool, int32, double or string)");
    }
    if (!ParseValue(args[2], args[3], value)) {
      return UsageError("'" + args[3] + "' is not a valid " + args[2] + " value");
    }
    return OstrelImport::TryWriteSetting(args[1], value) ? kExitOk : kExitErrors;
  }
  return UsageError(kUsageText);
}

}  // namespace OstrelCli

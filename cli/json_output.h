#pragma once
// How ostrel-cli writes JSON: file names kept byte for byte, and one time format.
//
// Names: a file name is the file system's byte string. A valid UTF-8 name is written as it is.
// A name that is not valid UTF-8 is written readably, each invalid byte as U+FFFD, and its exact
// bytes go beside it in base64 under the same key with "Base64" appended ("path" and
// "pathBase64"), so a script can open exactly the file it was told about while every JSON
// parser still reads the document. For a list of names the "...Base64" list runs in parallel,
// null where a name was valid, and is present only when some name needs it.
//
// Times: ISO 8601 strings in UTC ("2024-03-07T10:00:02Z", with a fraction of up to seven digits
// when there is one); the raw value is written beside each under its own key.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace OstrelCli {

bool IsValidUtf8(const std::string& bytes);
std::string Base64(const std::string& bytes);

// object[key] = the readable name, plus object[key + "Base64"] when the name is not UTF-8.
void PutName(nlohmann::ordered_json& object, const std::string& key, const std::string& bytes);
void PutNames(nlohmann::ordered_json& object, const std::string& key, const std::vector<std::string>& names);

// 100-nanosecond ticks since 1601-01-01 UTC, as the scan and the copy keep file times.
std::string IsoUtcFromTicks(uint64_t ticks);
// Whole seconds since 1970-01-01 UTC, as the databases keep times.
std::string IsoUtcFromUnix(int64_t seconds);

}  // namespace OstrelCli

#include "settings/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/app_data.h"
#include "platform/logger.h"

namespace OstrelImport {
namespace {

using Json = nlohmann::json;
using ValueMap = std::map<std::string, SettingValue>;

constexpr const char* kFileName = "settings.json";
constexpr const char* kLockName = "settings.lock";
constexpr const char* kWriteFailed = "AppSettings: LocalSettings write failed\n";

// Raised inside a write; every one ends as the write-failed line.
struct StoreError {};

// Type tags as stored in the file.
constexpr const char* kTagBool = "bool";
constexpr const char* kTagInt = "int32";
constexpr const char* kTagDouble = "double";
constexpr const char* kTagString = "string";

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= n) return false;
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

bool FromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// One stored entry: {"type": tag, "value": ...}. Strings that are not UTF-8 (paths are byte
// strings) go as {"type":"string","hex":"..."}; non-finite doubles, which JSON cannot hold, as
// the texts "NaN", "Infinity", "-Infinity".
Json EncodeEntry(const SettingValue& value) {
  Json entry = Json::object();
  if (const bool* b = std::get_if<bool>(&value)) {
    entry["type"] = kTagBool;
    entry["value"] = *b;
  } else if (const int32_t* i = std::get_if<int32_t>(&value)) {
    entry["type"] = kTagInt;
    entry["value"] = *i;
  } else if (const double* d = std::get_if<double>(&value)) {
    entry["type"] = kTagDouble;
    if (std::isnan(*d)) {
      entry["value"] = "NaN";
    } else if (std::isinf(*d)) {
      entry["value"] = *d > 0 ? "Infinity" : "-Infinity";
    } else {
      entry["value"] = *d;
    }
  } else {
    const std::string& s = std::get<std::string>(value);
    entry["type"] = kTagString;
    if (IsValidUtf8(s)) {
      entry["value"] = s;
    } else {
      entry["hex"] = ToHex(s);
    }
  }
  return entry;
}

std::optional<SettingValue> DecodeEntry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto typeIt = entry.find("type");
  if (typeIt == entry.end() || !typeIt->is_string()) return std::nullopt;
  const std::string& type = typeIt->get_ref<const std::string&>();
  const auto valueIt = entry.find("value");
  const bool hasValue = valueIt != entry.end();
  if (type == kTagBool) {
    if (hasValue && valueIt->is_boolean()) return SettingValue(valueIt->get<bool>());
  } else if (type == kTagInt) {
    if (hasValue && valueIt->is_number_integer()) {
      if (valueIt->is_number_unsigned()) {
        const auto u = valueIt->get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
          return SettingValue(static_cast<int32_t>(u));
        }
      } else {
        const auto v = valueIt->get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
          return SettingValue(static_cast<int32_t>(v));
        }
      }
    }
  } else if (type == kTagDouble) {
    if (hasValue && valueIt->is_number()) return SettingValue(valueIt->get<double>());
    if (hasValue && valueIt->is_string()) {
      const std::string& s = valueIt->get_ref<const std::string&>();
      if (s == "NaN") return SettingValue(std::numeric_limits<double>::quiet_NaN());
      if (s == "Infinity") return SettingValue(std::numeric_limits<double>::infinity());
      if (s == "-Infinity") return SettingValue(-std::numeric_limits<double>::infinity());
    }
  } else if (type == kTagString) {
    if (hasValue && valueIt->is_string()) return SettingValue(valueIt->get<std::string>());
    const auto hexIt = entry.find("hex");
    if (!hasValue && hexIt != entry.end() && hexIt->is_string()) {
      std::string bytes;
      if (FromHex(hexIt->get_ref<const std::string&>(), bytes)) return SettingValue(bytes);
    }
  }
  return std::nullopt;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Parses the file's text. Entries that are not well-formed are left out; a file cut short or
// damaged part-way keeps every entry that was complete before the damage. *whole (when given)
// tells whether every byte of the file was understood, i.e. whether a rewrite loses nothing.
ValueMap ParseStore(const std::string& text, bool* whole = nullptr) {
  ValueMap values;
  if (whole != nullptr) *whole = IsBlank(text);
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_discarded()) {
    if (root.is_object()) {
      bool all = true;
      for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto value = DecodeEntry(it.value())) values.emplace(it.key(), std::move(*value));
        else all = false;
      }
      if (whole != nullptr) *whole = all;
    }
    return values;
  }
  // Damaged: parse again, keeping each top-level entry as soon as it is complete.
  std::map<std::string, Json> salvaged;
  bool topIsObject = false;
  bool first = true;
  std::string lastKey;
  bool haveKey = false;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (first) {
      first = false;
      topIsObject = depth == 0 && event == Json::parse_event_t::object_start;
    }
    if (!topIsObject || depth != 1) return true;
    if (event == Json::parse_event_t::key) {
      haveKey = parsed.is_string();
      lastKey = haveKey ? parsed.get<std::string>() : std::string();
    } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::value) {
      if (haveKey) salvaged[lastKey] = parsed;
      haveKey = false;
    }
    return true;
  };
  try {
    [[maybe_unused]] const Json partial = Json::parse(text, callback, /*allow_exceptions=*/true);
  } catch (const std::exception&) {
    // Keep what was salvaged before the damage.
  }
  for (const auto& [key, entry] : salvaged) {
    if (auto value = DecodeEntry(entry)) values.emplace(key, std::move(*value));
  }
  return values;
}

// Whole-file read. Returns false (and leaves text empty) when the file exists but cannot be
// read or is not a regular file; a missing file is an empty store. Opened without blocking, so a
// FIFO or a device in the file's place is refused at once instead of hanging the reader.
bool ReadStoreText(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      text.clear();
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The current values; any failure gives an empty store (reads then see their defaults).
ValueMap LoadValues() {
  try {
    std::string text;
    if (!ReadStoreText(SettingsFilePath(), text)) return {};
    return ParseStore(text);
  } catch (...) {
    return {};
  }
}

void MakeStoreFolders(const std::string& path) {
  try {
    MakeFolders(path);
  } catch (const std::runtime_error&) {
    throw StoreError{};
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds the writers' lock for the lifetime of the object.
class WriterLock {
 public:
  explicit WriterLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0) throw StoreError{};
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw StoreError{};
      }
    }
  }
  ~WriterLock() { ::close(fd_); }  // closing releases the lock
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  int fd_ = -1;
};

// Temporary files of a write to target are hidden and named "." + target's name + "." + six
// characters; only writers holding the lock create them.
void RemoveStaleTemporaries(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string prefix = "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
        std::strlen(entry->d_name) == prefix.size() + 6) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// The file a write replaces: the store itself, or, when the store is a symbolic link (as dotfile
// managers make it), the file the link leads to, so the link stays in place.
std::string WriteTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) throw StoreError{};
    const std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.front() == '/') {
      current = link;
    } else {
      const size_t slash = current.find_last_of('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
  }
  throw StoreError{};  // a loop of links
}

// Keeps a copy of a store the write is about to replace although it could not be read whole, so
// nothing the user had in it is lost without a trace: <store>.damaged-<local time>, never
// replacing another copy. Throws when it cannot be kept (the write then leaves the store alone).
void KeepDamagedCopy(const std::string& folder, const std::string& text) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  char stamp[32] = "0";
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = JoinPath(folder, std::string(kFileName) + ".damaged-" + stamp);
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string path = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw StoreError{};
    }
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
      ::unlink(path.c_str());
      throw StoreError{};
    }
    DebugLine("AppSettings: the settings file could not be read whole; kept as " + path + "\n");
    return;
  }
  throw StoreError{};
}

// Writes the whole map under a fresh temporary name beside target, syncs it, renames it over
// target and syncs the folder so the rename itself survives a power cut. The file keeps the
// permissions it had.
void ReplaceStoreFile(const std::string& target, const ValueMap& values) {
  Json root = Json::object();
  for (const auto& [key, value] : values) root[key] = EncodeEntry(value);
  const std::string text = root.dump(2) + "\n";

  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = JoinPath(folder, "." + name + ".XXXXXX");
  std::vector<char> tempName(pattern.begin(), pattern.end());
  tempName.push_back('\0');
  const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
  if (fd < 0) throw StoreError{};
  const std::string tempPath = tempName.data();
  struct stat old {};
  bool written = ::stat(target.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;
  written = written && WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(tempPath.c_str(), target.c_str()) != 0) {
    ::unlink(tempPath.c_str());
    throw StoreError{};
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) throw StoreError{};
  const bool synced = ::fsync(dirFd) == 0;
  ::close(dirFd);
  if (!synced) throw StoreError{};
}

bool SameValue(const SettingValue& a, const SettingValue& b) {
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    return (std::isnan(*x) && std::isnan(y)) || (*x == y && std::signbit(*x) == std::signbit(y));
  }
  return a == b;
}

template <typename T>
T ReadTyped(const std::string& key, const T& defaultValue) {
  try {
    const ValueMap values = LoadValues();
    const auto it = values.find(key);
    if (it == values.end()) return defaultValue;
    if (const T* typed = std::get_if<T>(&it->second)) return *typed;
  } catch (...) {
  }
  return defaultValue;
}

}  // namespace

std::string SettingsFilePath() { return JoinPath(AppConfigFolder(), kFileName); }

bool ReadSettingBool(const std::string& key, bool defaultValue) {
  return ReadTyped<bool>(key, defaultValue);
}

int32_t ReadSettingInt(const std::string& key, int32_t defaultValue) {
  return ReadTyped<int32_t>(key, defaultValue);
}

double ReadSettingDouble(const std::string& key, double defaultValue) {
  return ReadTyped<double>(key, defaultValue);
}

std::string ReadSettingString(const std::string& key, const std::string& defaultValue) {
  return ReadTyped<std::string>(key, defaultValue);
}

std::optional<SettingValue> ReadSettingValue(const std::string& key) {
  try {
    const ValueMap values = LoadValues();
    const auto it = values.find(key);
    if (it != values.end()) return it->second;
  } catch (...) {
  }
  return std::nullopt;
}

bool HasKey(const std::string& key) { return ReadSettingValue(key).has_value(); }

bool TryWriteSetting(const std::string& key, const SettingValue& value) {
  try {
    // A key must survive the trip through the JSON file unchanged.
    if (key.empty() || !IsValidUtf8(key)) throw StoreError{};
    const std::string folder = AppConfigFolder();
    MakeStoreFolders(folder);
    const WriterLock lock(JoinPath(folder, kLockName));
    const std::string target = WriteTarget(JoinPath(folder, kFileName));
    RemoveStaleTemporaries(target);
    std::string text;
    // A file that exists but cannot be read (or is no regular file) is left alone rather than
    // replaced by a store holding only this one key.
    if (!ReadStoreText(target, text)) throw StoreError{};
    bool whole = true;
    ValueMap values = ParseStore(text, &whole);
    // The same value again: nothing to write (each write syncs twice).
    if (const auto it = values.find(key); it != values.end() && SameValue(it->second, value)) return true;
    if (!whole) KeepDamagedCopy(folder, text);
    values[key] = value;
    ReplaceStoreFile(target, values);
    return true;
  } catch (...) {
    try {
      DebugLine(kWriteFailed);
    } catch (...) {
    }
    return false;
  }
}

void WriteSettingBool(const std::string& key, bool value) { TryWriteSetting(key, value); }
void WriteSettingInt(const std::string& key, int32_t value) { TryWriteSetting(key, value); }
void WriteSettingDouble(const std::string& key, double value) { TryWriteSetting(key, value); }
void WriteSettingString(const std::string& key, const std::string& value) {
  TryWriteSetting(key, value);
}

std::string EncodeList(const std::vector<std::string>& items) {
  std::string out = "[";
  bool firstItem = true;
  for (const std::string& item : items) {
    if (!firstItem) out.push_back(',');
    firstItem = false;
    out.push_back('"');
    for (const char ch : item) {
      if (ch == '\\' || ch == '"') out.push_back('\\');
      out.push_back(ch);
    }
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

std::vector<std::string> DecodeList(const std::string& text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    ++i;  // past the opening quote
    std::string item;
    while (i < n && text[i] != '"') {
      if (text[i] == '\\' && i + 1 < n) {
        item.push_back(text[i + 1]);
        i += 2;
      } else {
        item.push_back(text[i]);  // includes a backslash that ends the text
        ++i;
      }
    }
    ++i;  // past the closing quote (or the end)
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace OstrelImport

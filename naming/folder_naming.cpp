/*
 * Builds the name of an import's folder from the saved naming template, keeps its running number
 * and resolves the full target path. BuildImportFolderName loads template and series, composes the
 * name and returns the signature and number that go with it; AdvanceNamingSeries takes those same
 * three values and stores the next number. ResolveTargetFolder is a separate step that accepts a
 * composed name only if it is valid and otherwise uses a dated default. The series lives in the
 * settings, so the order matters: advancing before building would change the number the name
 * receives.
 */
#include "naming/folder_naming.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/app_data.h"
#include "settings/app_settings.h"

extern char** environ;

namespace OstrelImport {
namespace {

// Padding wider than any file system allows in one name only wastes memory: a name that long
// cannot be created either way, and a damaged setting must not make us allocate gigabytes.
constexpr size_t kMaxPadWidth = 255;

// An unknown code joins the parts with nothing between them.
std::string SeparatorText(int32_t code) {
  switch (code) {
    case 0:
      return "_";
    case 1:
      return "-";
    case 2:
      return " ";
    default:
      return "";
  }
}

// Only lengthens, never cuts: "7" at width 3 gives "007", while "1234" stays as it is. The width
// is tested before the cast because a negative value would turn into an enormous size.
std::string PadLeft(const std::string& digits, int32_t width) {
  size_t target = width < 1 ? 1 : static_cast<size_t>(width);
  if (target > kMaxPadWidth) target = kMaxPadWidth;
  if (digits.size() >= target) return digits;
  return std::string(target - digits.size(), '0') + digits;
}

std::string Printf2(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u", value);
  return buffer;
}

std::string Printf4(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04u", value);
  return buffer;
}

// Unsigned decimal; false when empty or above 2^64 - 1 (leading zeros are fine).
bool ParseUnsigned64(const std::string& digits, uint64_t& out) {
  if (digits.empty()) return false;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    const auto digit = static_cast<uint64_t>(ch - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a final 5 gives
    // exactly the maximum and passes, while a 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Written only on success; after a failure the caller's value is unchanged.
  out = value;
  return true;
}

// HOME wins over the account database, but only as an absolute path; a relative one would make the
// result depend on the working directory. Empty means that neither source gave a usable folder.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  return "";
}

// A lone "/" is kept, so the root does not become an empty path.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Runs `xdg-user-dir PICTURES` directly (no shell) and returns its first output line, or empty
// when the tool is missing, fails or does not answer within a few seconds.
std::string AskXdgUserDir() {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes as its
  // standard output does not inherit that flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-user-dir";
  char argument[] = "PICTURES";
  char* argv[] = {program, argument, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  // The parent's write end is closed next, whether or not the spawn worked. While it stayed open,
  // the read loop would never see the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return "";
  }
  std::string output;
  // One deadline for the whole answer. The time left is worked out again on each pass, so
  // interrupted calls or output arriving in small pieces cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the normal end: the write end has been closed and everything was read.
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    if (output.size() > 65536) {
      // Reuses the timeout path, so the child is killed and its output discarded rather than left
      // blocked on a full pipe.
      timedOut = true;  // not a sane answer; stop reading
      break;
    }
  }
  ::close(fds[0]);
  // The child has not been waited for yet, so its pid cannot belong to another process. The wait
  // below then reaps it in both cases, leaving no zombie.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  // Without a newline the whole output counts as the line.
  const size_t end = output.find('\n');
  if (end != std::string::npos) output.resize(end);
  return output;
}

}  // namespace

// Keeps ASCII digits in their order and drops the rest, so "a12-3" gives "123" and text without
// digits gives an empty string.
std::string DigitsOnly(const std::string& text) {
  std::string digits;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') digits.push_back(ch);
  }
  return digits;
}

NamingTemplate LoadNamingTemplate() {
  NamingTemplate tmpl;
  // Stored text counts only while its custom switch is on; switched off, the part is empty and
  // ComposeFolderName leaves out its separator too.
  tmpl.Prefix = GetFolderNamingPrefixCustom() ? GetFolderNamingPrefixText() : std::string();
  tmpl.Suffix = GetFolderNamingSuffixCustom() ? GetFolderNamingSuffixText() : std::string();
  tmpl.LeftSeparator = GetFolderNamingLeftSeparator();
  tmpl.MiddleToken = static_cast<uint32_t>(GetFolderNamingMiddleToken());
  tmpl.RightSeparator = GetFolderNamingRightSeparator();
  tmpl.DateFormat = GetFolderNamingDateFormat();
  tmpl.NumberSeparator = GetFolderNamingNumberSeparator();
  // Reduced to digits here because the number is later padded with zeros and parsed as a decimal.
  tmpl.TrailingNumber = DigitsOnly(GetFolderNamingTrailingNumber());
  tmpl.NumberLength = GetFolderNamingNumberLength();
  tmpl.OmitTrailingNumber = GetFolderNamingOmitTrailingNumber();
  tmpl.IncrementTrailingNumber = GetFolderNamingIncrementTrailingNumber();
  return tmpl;
}

NamingSeries LoadNamingSeries() {
  NamingSeries series;
  series.LastSeriesDate = GetFolderNamingLastSeriesDate();
  series.LastSeriesBase = GetFolderNamingLastSeriesBase();
  return series;
}

// Format 0 and unknown values share the default, year_month_day. For 9 March 2024, format 3 gives
// "24_03_09" and format 8 gives "03092024".
std::string FormatNamingDate(const LocalTime& time, int32_t dateFormat) {
  const std::string yyyy = Printf4(time.Year);
  const std::string yy = Printf2(time.Year % 100u);
  const std::string mm = Printf2(time.Month);
  const std::string dd = Printf2(time.Day);
  switch (dateFormat) {
    case 1:
      return yyyy + "-" + mm + "-" + dd;
    case 2:
      return yyyy + mm + dd;
    case 3:
      return yy + "_" + mm + "_" + dd;
    case 4:
      return yy + "-" + mm + "-" + dd;
    case 5:
      return yy + mm + dd;
    case 6:
      return mm + "_" + dd + "_" + yyyy;
    case 7:
      return mm + "-" + dd + "-" + yyyy;
    case 8:
      return mm + dd + yyyy;
    case 9:
      return mm + "_" + dd + "_" + yy;
    case 10:
      return mm + "-" + dd + "-" + yy;
    case 11:
      return mm + dd + yy;
    case 12:
      return mm + "_" + dd;
    case 13:
      return mm + "-" + dd;
    case 14:
      return mm + dd;
    default:
      return yyyy + "_" + mm + "_" + dd;
  }
}

std::string ComposeMiddle(const NamingTemplate& tmpl, const LocalTime& time) {
  // Token 0 puts a padded constant 1 here instead of a date, "001" at length 3; the running number
  // is added separately by ComposeFolderName.
  if (tmpl.MiddleToken == 0) return PadLeft("1", tmpl.NumberLength);
  std::string middle = FormatNamingDate(time, tmpl.DateFormat);
  // Token 2 adds the time, joined with the date format's own separator: format 1 at 14:05:07 gives
  // "2024-03-09-140507". Formats made of digits alone run straight on into the time.
  if (tmpl.MiddleToken == 2) {
    switch (tmpl.DateFormat) {
      case 0:
      case 3:
      case 6:
      case 9:
      case 12:
        middle += "_";
        break;
      case 1:
      case 4:
      case 7:
      case 10:
      case 13:
        middle += "-";
        break;
      default:
        break;
    }
    middle += Printf2(time.Hour) + Printf2(time.Minute) + Printf2(time.Second);
  }
  return middle;
}

// Identifies a series by its day and its template. The day has a fixed form whatever DateFormat
// says. The base joins the raw settings, so prefix "Trip", separator codes 0 and 1, token 1, date
// format 1 and no suffix give "Trip|0|1|1|1|". The running number and its own layout are left out,
// so changing them does not start a new series. Bases are saved and compared as text; a different
// layout here would no longer match saved ones.
NamingSignature MakeNamingSignature(const NamingTemplate& tmpl, const LocalTime& time) {
  NamingSignature signature;
  signature.Date = Printf4(time.Year) + "-" + Printf2(time.Month) + "-" + Printf2(time.Day);
  std::string base = tmpl.Prefix + "|" + std::to_string(tmpl.LeftSeparator) + "|" +
                     std::to_string(tmpl.MiddleToken) + "|";
  // Token 0 shows no date, so the date format must not affect the comparison.
  if (tmpl.MiddleToken != 0) base += std::to_string(tmpl.DateFormat) + "|";
  base += std::to_string(tmpl.RightSeparator) + "|" + tmpl.Suffix;
  signature.Base = std::move(base);
  return signature;
}

std::string ResolveTrailingNumber(const NamingTemplate& tmpl, const NamingSeries& series,
                                  const LocalTime& time) {
  // Without automatic counting, or before any series was saved, the number in the template is used
  // unchanged.
  if (!tmpl.IncrementTrailingNumber || tmpl.OmitTrailingNumber ||
      (series.LastSeriesDate.empty() && series.LastSeriesBase.empty())) {
    return tmpl.TrailingNumber;
  }
  const NamingSignature signature = MakeNamingSignature(tmpl, time);
  // One match is enough to continue: the same template on a later day keeps counting, and so does
  // a changed template on the same day.
  if (signature.Date == series.LastSeriesDate || signature.Base == series.LastSeriesBase) {
    return tmpl.TrailingNumber;
  }
  return "1";  // both the day and the template changed: a new series starts
}

// A separator is written only beside a part that exists. Prefix "Trip" with "_", the date
// 2024_03_09, no suffix and number 7 with "-" at length 3 give "Trip_2024_03_09-007". The result
// is not checked for forbidden characters here; ResolveTargetFolder does that.
std::string ComposeFolderName(const NamingTemplate& tmpl, const LocalTime& time,
                              const NamingSeries& series) {
  std::string name = tmpl.Prefix;
  if (!tmpl.Prefix.empty()) name += SeparatorText(tmpl.LeftSeparator);
  name += ComposeMiddle(tmpl, time);
  if (!tmpl.Suffix.empty()) name += SeparatorText(tmpl.RightSeparator);
  name += tmpl.Suffix;
  if (!tmpl.OmitTrailingNumber) {
    const std::string number = ResolveTrailingNumber(tmpl, series, time);
    if (!number.empty())
      name += SeparatorText(tmpl.NumberSeparator) + PadLeft(number, tmpl.NumberLength);
  }
  return name;
}

ImportFolderName BuildImportFolderName() {
  ImportFolderName result;
  // The naming dialog writes this key whenever it saves, so without it no template exists.
  if (!HasKey(SettingsKeys::kFolderNamingPrefixCustom)) return result;
  // Read once for both name and signature, so an import started at midnight cannot get a name from
  // one day and a series date from the next.
  const LocalTime time = CurrentLocalTime();
  const NamingTemplate tmpl = LoadNamingTemplate();
  const NamingSeries series = LoadNamingSeries();
  result.Name = ComposeFolderName(tmpl, time, series);
  const NamingSignature signature = MakeNamingSignature(tmpl, time);
  result.SeriesDate = signature.Date;
  result.SeriesBase = signature.Base;
  uint64_t number = 0;
  // Zero stands for an empty number or one too large for 64 bits, and AdvanceNamingSeries ignores
  // it.
  result.Number = ParseUnsigned64(ResolveTrailingNumber(tmpl, series, time), number) ? number : 0;
  return result;
}

// Expects the number the folder was given and stores the following one, so 7 saves "8". Empty
// bases, zero and the largest 64-bit value change nothing; adding one to the last would wrap to 0.
// The switches are read again here, so turning counting off in the meantime takes effect.
void AdvanceNamingSeries(const std::string& seriesDate, const std::string& seriesBase,
                         uint64_t number) {
  if (!GetFolderNamingIncrementTrailingNumber() || GetFolderNamingOmitTrailingNumber() ||
      seriesBase.empty() || number < 1 || number > std::numeric_limits<uint64_t>::max() - 1) {
    return;
  }
  SetFolderNamingTrailingNumber(std::to_string(number + 1));
  SetFolderNamingLastSeriesDate(seriesDate);
  SetFolderNamingLastSeriesBase(seriesBase);
}

// Applies Windows naming limits as well, which are stricter than those of Linux, where a name is
// barred only from holding "/" or a null byte.
bool IsValidFolderName(const std::string& text) {
  if (text.empty() || text == "." || text == "..") return false;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == '.') return false;
  for (const char ch : text) {
    // Plain char may be signed; without the cast, the bytes of non-ASCII UTF-8 letters could be
    // negative and be refused as control characters.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20) return false;
    switch (ch) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return false;
      default:
        break;
    }
  }
  // Device names are compared without regard to case and up to the first dot, so "con.txt" is
  // refused while "Console" passes.
  std::string stem = text.substr(0, text.find('.'));
  for (char& ch : stem) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  static const char* const kReserved[] = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const char* reserved : kReserved) {
    if (stem == reserved) return false;
  }
  return true;
}

std::string DefaultJobName(const LocalTime& time) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Ostrel_%02u.%02u.%04u", static_cast<unsigned>(time.Day),
                static_cast<unsigned>(time.Month), static_cast<unsigned>(time.Year));
  return buffer;
}

std::string PicturesFolder() {
  const std::string home = HomeFolder();
  // The tool can take up to its five-second deadline to answer, and nothing is cached, so each
  // call may block its thread that long.
  std::string answer = AskXdgUserDir();
  // xdg-user-dir answers with the home folder itself when no Pictures folder is configured;
  // photos must not land loose in home then.
  if (!answer.empty() && answer[0] == '/' &&
      (home.empty() || WithoutTrailingSlashes(answer) != WithoutTrailingSlashes(home))) {
    return answer;
  }
  // Without a home folder there is nothing to build on, and the empty result is passed on by
  // ResolveTargetFolder.
  if (home.empty()) return "";
  return JoinPath(home, "Pictures");
}

// An empty root means the Pictures folder for the main copy but an empty result for a backup. Only
// the path is worked out; no folder is created. Root "/mnt/a" with the name "Trip" gives
// "/mnt/a/Trip", while a name such as "x/y" is refused and replaced by the dated default, so a
// name cannot add further levels.
std::string ResolveTargetFolder(const std::string& root, bool createSubfolder,
                                const std::string& name, TargetRoot which) {
  std::string base = root;
  if (base.empty()) {
    if (which == TargetRoot::Backup) return "";
    base = PicturesFolder();
    if (base.empty()) return "";
  }
  if (!createSubfolder) return base;
  // The root is used as given, so the name is always found after one "/" at the end.
  if (!name.empty() && IsValidFolderName(name)) return base + "/" + name;
  return base + "/" + DefaultJobName(CurrentLocalTime());
}

}  // namespace OstrelImport

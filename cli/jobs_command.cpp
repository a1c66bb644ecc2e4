// ostrel-cli jobs [--limit N] [--before JOB_ID] [--json]
// ostrel-cli jobs JOB_ID [--json]
// ostrel-cli jobs JOB_ID --manifest
//
// The import journal read back: its jobs, the most recently started first, a page at a time
// (50 unless --limit; --before JOB_ID gives the page after that job). One line per job:
//   JOB_ID STARTED COMPLETED RESULT files=N copied=N backedUp=N deleted=N DESTINATION
// with times in ISO 8601 UTC, "-" for a job that never completed, RESULT success, failed,
// cancelled or unfinished, and the destination folder escaped as sha256sum escapes names.
// --manifest prints the job's proven copies as sha256sum prints them ("<hash>  <path>"), so
// `sha256sum -c` re-checks an import with standard tools at any later time.
// Nothing is read but the listed jobs and their own file rows. No journal yet: no jobs.
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/text_line.h"
#include "platform/app_data.h"
#include "records/import_journal.h"

namespace OstrelCli {

namespace {

using OstrelImport::JournalJob;
using OstrelImport::JournalRead;

constexpr uint32_t kDefaultLimit = 50;
constexpr const char* kUsageText =
    "usage: ostrel-cli jobs [--limit N] [--before JOB_ID] [--json]\n"
    "       ostrel-cli jobs JOB_ID [--json | --manifest]";

const char* ResultWord(const JournalJob& job) {
  if (!job.CompletedAt || !job.Success) return "unfinished";
  if (job.Cancelled) return OstrelImport::JobResultWord(OstrelImport::JobResult::Cancelled);
  return OstrelImport::JobResultWord(*job.Success ? OstrelImport::JobResult::Success
                                                  : OstrelImport::JobResult::Failed);
}

std::string JobLine(const JournalJob& job) {
  const bool escape = NeedsLineEscape(job.DestinationFolder);
  std::string line = escape ? "\\" : "";
  line += job.JobId + " " + IsoUtcFromUnix(job.CreatedAt) + " " +
          (job.CompletedAt ? IsoUtcFromUnix(*job.CompletedAt) : std::string("-")) + " " +
          ResultWord(job) + " files=" + std::to_string(job.Files) +
          " copied=" + std::to_string(job.Copied) + " backedUp=" + std::to_string(job.BackedUp) +
          " deleted=" + std::to_string(job.SourcesDeleted) + " ";
  line += escape ? LineEscaped(job.DestinationFolder) : job.DestinationFolder;
  line += '\n';
  return line;
}

nlohmann::ordered_json JobJson(const JournalJob& job) {
  nlohmann::ordered_json j;
  PutName(j, "jobId", job.JobId);
  PutName(j, "sourceRoot", job.SourceRoot);
  PutName(j, "destinationFolder", job.DestinationFolder);
  PutName(j, "backupFolder", job.BackupFolder);
  j["createdAt"] = IsoUtcFromUnix(job.CreatedAt);
  j["createdAtUnix"] = job.CreatedAt;
  j["completedAt"] = job.CompletedAt ? nlohmann::ordered_json(IsoUtcFromUnix(*job.CompletedAt)) : nullptr;
  j["completedAtUnix"] = job.CompletedAt ? nlohmann::ordered_json(*job.CompletedAt) : nullptr;
  j["success"] = job.Success ? nlohmann::ordered_json(*job.Success) : nullptr;
  j["result"] = ResultWord(job);
  j["files"] = job.Files;
  j["copied"] = job.Copied;
  j["backedUp"] = job.BackedUp;
  j["sourcesDeleted"] = job.SourcesDeleted;
  return j;
}

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int Finish(int exitCode) { return std::fflush(stdout) != 0 ? kExitErrors : exitCode; }

int PrintManifest(OstrelImport::DatabaseConnection& journal, const std::string& jobId) {
  // Written in modest chunks: a large job's manifest need not sit in memory whole.
  constexpr size_t kChunk = 64 * 1024;
  std::string out;
  const bool complete = OstrelImport::ForEachJobCopy(
      journal, jobId, [&](const OstrelImport::JournalCopy& copy) {
        if (NeedsLineEscape(copy.DestinationPath)) {
          out += '\\';
          out += copy.ContentSha256;
          out += "  ";
          out += LineEscaped(copy.DestinationPath);
        } else {
          out += copy.ContentSha256;
          out += "  ";
          out += copy.DestinationPath;
        }
        out += '\n';
        if (out.size() >= kChunk) {
          Write(out);
          out.clear();
        }
      });
  Write(out);
  if (!complete) {
    std::fprintf(stderr, "ostrel-cli: the import journal could not be read to the end\n");
    return Finish(kExitErrors);
  }
  return Finish(kExitOk);
}

}  // namespace

int RunJobs(const Args& args) {
  bool json = false;
  bool manifest = false;
  bool limitGiven = false;
  uint32_t limit = kDefaultLimit;
  std::string before;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--manifest") {
      manifest = true;
    } else if (arg == "--limit" || arg == "--before") {
      if (i + 1 >= args.size()) return UsageError("jobs: " + arg + " needs a value\n" + kUsageText);
      const std::string& value = args[++i];
      if (arg == "--before") {
        before = value;
        continue;
      }
      const char* end = value.data() + value.size();
      const auto parsed = std::from_chars(value.data(), end, limit);
      if (parsed.ec != std::errc() || parsed.ptr != end || limit == 0) {
        return UsageError("jobs: --limit takes a whole number from 1 to 4294967295");
      }
      limitGiven = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("jobs: unknown option '" + JsonSafeText(arg) + "'\n" + kUsageText);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 1 || (manifest && (positional.empty() || json)) ||
      (!positional.empty() && (limitGiven || !before.empty()))) {
    return UsageError(kUsageText);
  }

  // Reading never creates a journal: without one there are no jobs.
  const std::string path = OstrelImport::JoinPath(OstrelImport::AppDataFolder(),
                                                  OstrelImport::kJournalFileName);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  OstrelImport::DatabaseConnection journal;
  if (exists) {
    OstrelImport::OpenJournalAt(journal, path);
    if (!journal.IsOpen()) {
      std::fprintf(stderr, "ostrel-cli: the import journal could not be opened\n");
      return kExitErrors;
    }
  }

  if (!positional.empty()) {
    const std::string& jobId = positional.front();
    const auto found = exists ? OstrelImport::FindJob(journal, jobId)
                              : OstrelImport::JournalJobResult{JournalRead::NotFound, {}};
    if (found.Status == JournalRead::NotFound) {
      std::fprintf(stderr, "ostrel-cli: the journal has no job '%s'\n", JsonSafeText(jobId).c_str());
      return kExitErrors;
    }
    if (found.Status != JournalRead::Ok) {
      std::fprintf(stderr, "ostrel-cli: the import journal could not be read\n");
      return kExitErrors;
    }
    if (manifest) return PrintManifest(journal, jobId);
    Write(json ? JobJson(found.Job).dump() + "\n" : JobLine(found.Job));
    return Finish(kExitOk);
  }

  OstrelImport::JournalJobsResult list{JournalRead::Ok, {}};
  if (exists) list = OstrelImport::ListJobs(journal, limit, before);
  if (!exists && !before.empty()) list.Status = JournalRead::NotFound;
  if (list.Status == JournalRead::NotFound) {
    std::fprintf(stderr, "ostrel-cli: the journal has no job '%s'\n", JsonSafeText(before).c_str());
    return kExitErrors;
  }
  if (list.Status != JournalRead::Ok) {
    std::fprintf(stderr, "ostrel-cli: the import journal could not be read\n");
    return kExitErrors;
  }
  if (json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const JournalJob& job : list.Jobs) out.push_back(JobJson(job));
    Write(out.dump() + "\n");
  } else {
    std::string out;
    for (const JournalJob& job : list.Jobs) out += JobLine(job);
    Write(out);
  }
  return Finish(kExitOk);
}

}  // namespace OstrelCli

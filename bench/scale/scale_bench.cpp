// What a lifetime of imports costs: the catalog and the journal at 100,000, 1,000,000 and
// 10,000,000 records, each side by side with an empty one in the same round.
//
//   open catalog   ImportCatalog::OpenAt + close, median of 25
//   scan           `ostrel-cli scan CARD --exclude-imported` of a 10,000-file card, 1 % of it
//                  imported before (soft keys and hashes in the catalog); median of 3 per round
//   record 1,000   1,000 new files recorded in the catalog, one transaction each, as an import does
//   journal 1,000  a 1,000-file job created, one stage written per file, completed
//   jobs           `ostrel-cli jobs` (the 50 newest jobs with their counts); median of 3 per round
// The empty reference holds only what those results show: the card's 100 imported files in the
// catalog, and in the journal the same 50 newest jobs the large journals end with. So a ratio
// measures the history alone. Rounds rotate the order; each ratio is the median of per-round
// ratios. The page cache is warm (one untimed pass first); nothing is dropped.
//
// A second table compares the already-imported marking of the same card with nothing imported
// (every time moved by one tick) by the rule as it was before clock-shifted candidates (one exact
// soft-key lookup per file, LookupBySoftKey) and by the rule today (MarkAlreadyImported), in the
// same process, on each catalog.
//
// The generated files are kept in a cache folder outside the source tree and reused: the 10M
// pair takes minutes to make and about 8 GB.
//
// usage: scale_bench [--sizes 100000,1000000,10000000] [--rounds N] [--cache DIR] [--cli PATH]
//   --rounds 0 only makes (or checks) the generated files.
//   cache default: $OSTREL_SCALE_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/ostrel-scale-bench
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "import/already_imported.h"
#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "records/import_journal.h"
#include "sources/local_scan.h"

namespace {

using namespace OstrelImport;
using OstrelPhotos::PhotoItem;
using Clock = std::chrono::steady_clock;

// Bump when the generated files change shape, so old caches are made again.
constexpr const char* kGeneratorVersion = "scale-bench-3";
constexpr int kCardFiles = 10'000;
constexpr int kCardImportedEvery = 100;  // 1 %
constexpr int kTailJobs = 50;
constexpr int64_t kUnixToTicksSeconds = 11'644'473'600;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time, and the processor time spent (this process's, or the child's): on a shared, busy
// machine the second shows the work itself when the first also shows the waiting.
struct Timing {
  double Wall = 0;
  double Cpu = 0;
};

double ProcessCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Times body in this process.
class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), cpu_(ProcessCpu()) {}
  Timing Read() const { return {Seconds(Clock::now() - wall_), ProcessCpu() - cpu_}; }

 private:
  Clock::time_point wall_;
  double cpu_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void MakeDirs(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "scale_bench: %s\n", why.c_str());
  std::exit(1);
}

// ---- Deterministic data -------------------------------------------------------------------------

struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  std::string Hex64() {
    static const char* digits = "0123456789abcdef";
    std::string out(64, '0');
    for (int word = 0; word < 4; ++word) {
      uint64_t bits = Next();
      for (int i = 0; i < 16; ++i, bits >>= 4) out[static_cast<size_t>(word * 16 + i)] = digits[bits & 15];
    }
    return out;
  }
};

struct Camera {
  const char* model;
  const char* prefix;
  const char* raw;  // raw extension, or nullptr for a camera without raw
};
const Camera kCameras[] = {{"NIKON D750", "DSC_", ".NEF"},   {"NIKON Z 6_2", "_DSC", ".NEF"},
                           {"NIKON COOLPIX P7800", "DSCN", ".NRW"}, {"Canon EOS R6", "IMG_", nullptr},
                           {"X-T4", "DSCF", nullptr}};
const char* kEvents[] = {"Wedding", "Holiday", "Portraits", "Birds", "Family", "Street",
                         "Concert", "Landscape", "Studio", "Football"};

// One imported file of the generated history.
struct HistoryFile {
  std::string Name;
  std::string SourcePath;
  std::string DestinationPath;
  std::string BackupPath;
  uint64_t Size = 0;
  uint64_t Ticks = 0;
  std::string Hash;
};

struct HistoryJob {
  std::string JobId;
  std::string SourceRoot;
  std::string Destination;
  std::string Backup;
  int64_t CreatedAt = 0;
  int64_t CompletedAt = 0;
  bool Success = true;
  std::vector<HistoryFile> Files;
};

// Shoots of 20 to 2,000 files (log-uniform, about 500 on average), a few days apart, from a few
// cameras whose counters wrap at 9999, so names repeat across the years as they do in life.
class HistoryGenerator {
 public:
  // Jobs come meanGap seconds apart on average.
  HistoryGenerator(uint64_t seed, int64_t startUnix, int64_t meanGap)
      : random_(seed), clock_(startUnix), meanGap_(meanGap) {
    for (int& counter : counters_) counter = static_cast<int>(random_.Between(1, 9999));
  }

  HistoryJob NextJob(uint64_t maxFiles) {
    HistoryJob job;
    clock_ += static_cast<int64_t>(random_.Between(static_cast<uint64_t>(meanGap_ / 2),
                                                   static_cast<uint64_t>(meanGap_ * 3 / 2)));
    const size_t cameraIndex = random_.Between(0, std::size(kCameras) - 1);
    const Camera& camera = kCameras[cameraIndex];
    const auto count = std::min<uint64_t>(
        maxFiles, static_cast<uint64_t>(std::exp(std::log(20.0) + random_.Unit() * std::log(100.0))));
    char day[32];
    const std::time_t shootDay = static_cast<std::time_t>(clock_);
    std::tm parts{};
    ::gmtime_r(&shootDay, &parts);
    std::strftime(day, sizeof day, "%Y-%m-%d", &parts);
    const std::string event = kEvents[random_.Between(0, std::size(kEvents) - 1)];
    job.SourceRoot = std::string("/media/photographer/") + camera.model + "/DCIM";
    job.Destination = std::string("/home/photographer/Pictures/") + day + " " + event;
    if (random_.Between(0, 1) == 0) job.Backup = std::string("/mnt/backup/Pictures/") + day + " " + event;
    int64_t shot = clock_ - static_cast<int64_t>(random_.Between(86400, 5 * 86400));
    job.Files.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      int& counter = counters_[cameraIndex];
      counter = counter % 9999 + 1;
      shot += static_cast<int64_t>(random_.Between(1, 40));
      char stem[32];
      std::snprintf(stem, sizeof stem, "%s%04d", camera.prefix, counter);
      const uint64_t kind = random_.Between(0, 99);
      std::string extension;
      uint64_t size = 0;
      if (kind < 5) {
        extension = ".MOV";
        size = random_.Between(30'000'000, 4'000'000'000ull);
      } else if (camera.raw != nullptr && kind < 65) {
        extension = camera.raw;
        size = random_.Between(18'000'000, 60'000'000);
      } else {
        extension = ".JPG";
        size = random_.Between(3'000'000, 15'000'000);
      }
      HistoryFile file;
      file.Name = std::string(stem) + extension;
      const std::string folder = std::to_string(100 + counter / 1000) + "NIKON";
      file.SourcePath = job.SourceRoot + "/" + folder + "/" + file.Name;
      file.DestinationPath = job.Destination + "/" + file.Name;
      if (!job.Backup.empty()) file.BackupPath = job.Backup + "/" + file.Name;
      file.Size = size;
      file.Ticks = static_cast<uint64_t>(shot + kUnixToTicksSeconds) * 10'000'000ull;
      file.Hash = random_.Hex64();
      job.Files.push_back(std::move(file));
    }
    job.CreatedAt = clock_;
    job.CompletedAt = clock_ + static_cast<int64_t>(count / 4 + 5);
    job.Success = random_.Between(0, 49) != 0;
    char id[64];
    std::snprintf(id, sizeof id, "%lld-%016llx", static_cast<long long>(clock_) * 1000 + 123,
                  static_cast<unsigned long long>(random_.Next()));
    job.JobId = id;
    clock_ = job.CompletedAt;
    return job;
  }

  int64_t Now() const { return clock_; }

 private:
  Random random_;
  int64_t clock_;
  int64_t meanGap_;
  int counters_[std::size(kCameras)] = {};
};

// ---- Writing the files --------------------------------------------------------------------------

class Writer {
 public:
  Writer(const std::string& catalogPath, const std::string& journalPath) {
    // The real schema first, as the program leaves a file it has opened.
    ImportCatalog catalog;
    if (!catalog.OpenAt(catalogPath)) Fail("cannot create " + catalogPath);
    catalog.Close();
    DatabaseConnection journal;
    OpenJournalAt(journal, journalPath);
    if (!journal.IsOpen()) Fail("cannot create " + journalPath);
    journal.Close();
    Open(catalogPath, catalog_);
    Open(journalPath, journal_);
    const char* catalogSql[] = {
        "INSERT INTO imported_files VALUES (?1, ?2, ?3, ?4, ?5, ?6);",
        "INSERT OR REPLACE INTO imported_soft_keys VALUES (?1, ?2, ?3, ?4);"};
    const char* journalSql[] = {
        "INSERT INTO import_jobs VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7);",
        "INSERT INTO import_files VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0);"};
    Prepare(catalog_, catalogSql[0], content_);
    Prepare(catalog_, catalogSql[1], softKey_);
    Prepare(journal_, journalSql[0], job_);
    Prepare(journal_, journalSql[1], file_);
  }
  ~Writer() {
    Commit();
    for (sqlite3_stmt* s : {content_, softKey_, job_, file_}) sqlite3_finalize(s);
    sqlite3_close(catalog_);
    sqlite3_close(journal_);
  }

  void Record(const std::string& hash, const std::string& name, uint64_t size, uint64_t ticks,
              const std::string& path, int64_t at) {
    Text(content_, 1, hash);
    Text(content_, 2, name);
    sqlite3_bind_int64(content_, 3, static_cast<int64_t>(size));
    sqlite3_bind_int64(content_, 4, static_cast<int64_t>(ticks));
    Text(content_, 5, path);
    sqlite3_bind_int64(content_, 6, at);
    Step(content_);
    Text(softKey_, 1, name);
    sqlite3_bind_int64(softKey_, 2, static_cast<int64_t>(size));
    sqlite3_bind_int64(softKey_, 3, static_cast<int64_t>(ticks));
    Text(softKey_, 4, hash);
    Step(softKey_);
    Tick();
  }

  void Job(const HistoryJob& job, bool inCatalog) {
    Text(job_, 1, job.JobId);
    Text(job_, 2, job.SourceRoot);
    Text(job_, 3, job.Destination);
    Text(job_, 4, job.Backup);
    sqlite3_bind_int64(job_, 5, job.CreatedAt);
    sqlite3_bind_int64(job_, 6, job.CompletedAt);
    sqlite3_bind_int64(job_, 7, job.Success ? 1 : 0);
    Step(job_);
    for (const HistoryFile& f : job.Files) {
      Text(file_, 1, job.JobId);
      Text(file_, 2, f.SourcePath);
      Text(file_, 3, f.Name);
      sqlite3_bind_int64(file_, 4, static_cast<int64_t>(f.Size));
      sqlite3_bind_int64(file_, 5, static_cast<int64_t>(f.Ticks));
      Text(file_, 6, f.DestinationPath);
      if (f.BackupPath.empty()) {
        sqlite3_bind_null(file_, 7);
      } else {
        Text(file_, 7, f.BackupPath);
      }
      Text(file_, 8, f.Hash);
      sqlite3_bind_int(file_, 9, f.BackupPath.empty() ? kStageCataloged : kStageBackedUp);
      Step(file_);
      if (inCatalog) Record(f.Hash, f.Name, f.Size, f.Ticks, f.DestinationPath, job.CreatedAt);
    }
  }

 private:
  static void Open(const std::string& path, sqlite3*& db) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open " + path);
    // A scratch build: no rollback journal, no syncs, a large page cache; one transaction at a time.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-1000000;"
                     "BEGIN;", nullptr, nullptr, nullptr);
  }
  static void Prepare(sqlite3* db, const char* sql, sqlite3_stmt*& stmt) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  }
  static void Text(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Fail(sqlite3_errmsg(sqlite3_db_handle(s)));
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  void Tick() {
    if (++pending_ % 200'000 == 0) {
      Commit();
      sqlite3_exec(catalog_, "BEGIN;", nullptr, nullptr, nullptr);
      sqlite3_exec(journal_, "BEGIN;", nullptr, nullptr, nullptr);
    }
  }
  void Commit() {
    sqlite3_exec(catalog_, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_exec(journal_, "COMMIT;", nullptr, nullptr, nullptr);
  }

  sqlite3* catalog_ = nullptr;
  sqlite3* journal_ = nullptr;
  sqlite3_stmt* content_ = nullptr;
  sqlite3_stmt* softKey_ = nullptr;
  sqlite3_stmt* job_ = nullptr;
  sqlite3_stmt* file_ = nullptr;
  uint64_t pending_ = 0;
};

// ---- The card -----------------------------------------------------------------------------------

// 10,000 small files (the soft keys and hashes are what matter here, not the bytes), NEF and JPG
// pairs in ten folders, two seconds apart, taken after the whole history.
std::vector<PhotoItem> MakeCard(const std::string& card) {
  const std::string marker = card + "/.ready";
  if (ReadText(marker) != kGeneratorVersion) {
    std::string command = "rm -rf '" + card + "'";
    if (std::system(command.c_str()) != 0) Fail("cannot clear " + card);
    Random random(7);
    const int64_t start = 1'750'000'000;  // June 2025
    for (int i = 0; i < kCardFiles; ++i) {
      const std::string folder = card + "/DCIM/" + std::to_string(100 + i / 1000) + "NIKON";
      if (i % 1000 == 0) MakeDirs(folder);
      char name[32];
      std::snprintf(name, sizeof name, "DSC_%04d.%s", i / 2 + 1, i % 2 ? "JPG" : "NEF");
      const std::string path = folder + "/" + name;
      std::string bytes(random.Between(1024, 6144), '\0');
      for (char& c : bytes) c = static_cast<char>(random.Next());
      WriteText(path, bytes);
      struct timespec times[2] = {{start + i / 2 * 2, 0}, {start + i / 2 * 2, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    WriteText(marker, kGeneratorVersion);
  }
  OstrelPhotos::ScanOptions options;
  auto scan = OstrelPhotos::ScanLocalFolder(card, options);
  if (scan.Items.size() != static_cast<size_t>(kCardFiles)) Fail("the card did not scan whole");
  return std::move(scan.Items);
}

// ---- Datasets -----------------------------------------------------------------------------------

struct Dataset {
  std::string Label;
  uint64_t Records = 0;  // history records; 0 for the empty reference
  std::string Home;      // XDG_DATA_HOME
  std::string Catalog;
  std::string Journal;
};

Dataset DatasetAt(const std::string& cache, uint64_t records) {
  Dataset d;
  d.Records = records;
  d.Label = records == 0 ? "empty" : std::to_string(records);
  d.Home = cache + "/" + (records == 0 ? std::string("empty") : "n" + std::to_string(records));
  const std::string folder = d.Home + "/Halvorn/Ostrel";
  d.Catalog = folder + "/" + kCatalogFileName;
  d.Journal = folder + "/" + kJournalFileName;
  return d;
}

// The history (none for the reference), then the 50 newest jobs every journal ends with, then
// the card's imported 1 % in the catalog.
void Generate(const Dataset& d, const std::vector<PhotoItem>& card) {
  const std::string marker = d.Home + "/.ready";
  if (ReadText(marker) == kGeneratorVersion) return;
  std::fprintf(stderr, "generating %s records in %s ...\n", d.Label.c_str(), d.Home.c_str());
  const auto started = Clock::now();
  std::remove(d.Catalog.c_str());
  std::remove(d.Journal.c_str());
  std::remove((d.Catalog + "-journal").c_str());
  std::remove((d.Journal + "-journal").c_str());
  MakeDirs(d.Home + "/Halvorn/Ostrel");
  {
    Writer writer(d.Catalog, d.Journal);
    // Ten years from January 2015, whatever the size (about 430 files a job on average).
    const int64_t jobs = std::max<int64_t>(1, static_cast<int64_t>(d.Records / 430));
    HistoryGenerator history(d.Records, 1'420'070'400, 315'000'000 / jobs);
    uint64_t written = 0;
    while (written < d.Records) {
      const HistoryJob job = history.NextJob(d.Records - written);
      writer.Job(job, true);
      written += job.Files.size();
      if (written % 1'000'000 < job.Files.size()) {
        std::fprintf(stderr, "  %" PRIu64 " records, %.0f s\n", written, Seconds(Clock::now() - started));
      }
    }
    // The newest jobs: the same in every journal (their own seed and start), after any history.
    HistoryGenerator tail(99, 1'736'000'000, 3 * 86400);
    for (int i = 0; i < kTailJobs; ++i) writer.Job(tail.NextJob(2000), false);
    for (size_t i = 0; i < card.size(); i += kCardImportedEvery) {
      const PhotoItem& item = card[i];
      writer.Record(Sha256OfFile(item.Path), item.Name, item.Size, item.ModifiedTime,
                    "/home/photographer/Pictures/earlier/" + item.Name, 1'745'000'000);
    }
  }
  WriteText(marker, kGeneratorVersion);
  std::fprintf(stderr, "  done in %.0f s\n", Seconds(Clock::now() - started));
}

// ---- Measuring ----------------------------------------------------------------------------------

// One ostrel-cli run with the dataset's data folder; its standard output in out.
Timing RunCli(const std::string& cli, const std::string& home, const std::string& config,
              const std::vector<std::string>& args, std::string* out) {
  const std::string outPath = config + "/out.txt";
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cli.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const Timing elapsed{Seconds(Clock::now() - started), cpu(usage.ru_utime) + cpu(usage.ru_stime)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("ostrel-cli failed: " + args.front());
  if (out != nullptr) *out = ReadText(outPath);
  return elapsed;
}

Timing TimeOpenCatalog(const Dataset& d) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < 25; ++i) {
    ImportCatalog c;
    const Stopwatch watch;
    if (!c.OpenAt(d.Catalog)) Fail("cannot open " + d.Catalog);
    c.Close();
    const Timing t = watch.Read();
    wall.push_back(t.Wall);
    cpu.push_back(t.Cpu);
  }
  return {Median(wall), Median(cpu)};
}

// 1,000 records as an import makes them (own transaction each, synced); removed afterwards.
Timing TimeRecord(const Dataset& d, uint64_t round) {
  ImportCatalog c;
  if (!c.OpenAt(d.Catalog)) Fail("cannot open " + d.Catalog);
  Random random(1000 + round);
  std::vector<ImportedFileRecord> records;
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ZBN_%04d.NEF", i);
    records.push_back({random.Hex64(), name, random.Between(18'000'000, 60'000'000),
                       134'000'000'000'000'000ull + random.Between(0, 1ull << 40),
                       std::string("/home/photographer/Pictures/new/") + name, 0});
  }
  const Stopwatch watch;
  for (const auto& r : records) {
    if (!c.RecordImportedFile(r)) Fail("record failed");
  }
  const Timing elapsed = watch.Read();
  c.Close();
  DatabaseConnection raw;
  if (!raw.OpenFile(d.Catalog)) Fail("cannot open " + d.Catalog);
  raw.Execute("BEGIN;");
  for (const auto& r : records) {
    const std::string sql = "DELETE FROM imported_files WHERE content_sha256 = '" + r.ContentSha256 +
                            "'; DELETE FROM imported_soft_keys WHERE soft_name = '" + r.SoftName +
                            "' AND soft_size = " + std::to_string(r.SoftSize) + ";";
    raw.Execute(sql.c_str());
  }
  raw.Execute("COMMIT;");
  return elapsed;
}

// A 1,000-file job: created, one stage per file, completed; removed afterwards.
Timing TimeJournal(const Dataset& d) {
  DatabaseConnection c;
  OpenJournalAt(c, d.Journal);
  if (!c.IsOpen()) Fail("cannot open " + d.Journal);
  std::vector<JournalFileRow> rows;
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ZBN_%04d.NEF", i);
    rows.push_back({std::string("/media/card/DCIM/100NIKON/") + name, name, 25'000'000,
                    134'000'000'000'000'000ull + static_cast<uint64_t>(i)});
  }
  const std::string hash(64, 'f');
  const Stopwatch watch;
  const auto id = CreateJob(c, "/media/card/DCIM", "/home/photographer/Pictures/new", "", rows);
  if (!id) Fail("CreateJob failed");
  for (const auto& row : rows) {
    UpdateFileStage(c, *id, row.SourcePath, kStageCataloged,
                    "/home/photographer/Pictures/new/" + row.FileName, "", hash);
  }
  CompleteJob(c, *id, true);
  const Timing elapsed = watch.Read();
  const std::string sql = "BEGIN; DELETE FROM import_files WHERE job_id = '" + *id +
                          "'; DELETE FROM import_jobs WHERE job_id = '" + *id + "'; COMMIT;";
  c.Execute(sql.c_str());
  return elapsed;
}

// The rule as it was before clock-shifted candidates: one exact soft-key lookup per file.
bool MarkByExactKeyOnly(ImportCatalog& catalog, std::vector<PhotoItem>& items) {
  for (PhotoItem& item : items) {
    const SoftKeyLookupResult lookup =
        catalog.LookupBySoftKey(item.Name, item.Size, item.ModifiedTime);
    if (lookup.Status == SoftKeyLookupStatus::Error) return false;
    if (lookup.Status == SoftKeyLookupStatus::NotFound) continue;
    const std::string hash = Sha256OfReadableSource(item.Path, item.Name, item.Size, item.ModifiedTime);
    if (hash.empty()) continue;
    if (hash == lookup.Row.ContentSha256 || catalog.ContainsContent(hash)) item.AlreadyImported = true;
  }
  return true;
}

Timing TimeMarking(const Dataset& d, const std::vector<PhotoItem>& card, bool current) {
  std::vector<PhotoItem> items = card;
  for (PhotoItem& item : items) item.ModifiedTime += 1;  // nothing on the card was imported
  ImportCatalog c;
  if (!c.OpenAt(d.Catalog)) Fail("cannot open " + d.Catalog);
  const Stopwatch watch;
  const bool ok = current ? MarkAlreadyImported(c, items) : MarkByExactKeyOnly(c, items);
  const Timing elapsed = watch.Read();
  if (!ok) Fail("marking failed");
  for (const PhotoItem& item : items) {
    if (item.AlreadyImported) Fail("a file was marked on a card with nothing imported");
  }
  return elapsed;
}

// The quick commands run three times in a row within a round: the median of each kind of time.
Timing MedianOf3(const std::function<Timing()>& run) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < 3; ++i) {
    const Timing t = run();
    wall.push_back(t.Wall);
    cpu.push_back(t.Cpu);
  }
  return {Median(wall), Median(cpu)};
}

enum Measure { kOpen, kScan, kRecord, kJournal, kJobs, kMarkBefore, kMarkNow, kMeasures };
const char* kMeasureNames[] = {"open catalog", "scan 10,000, 1% imported", "record 1,000",
                               "journal 1,000-file job", "jobs (50 newest)",
                               "mark 10,000, none imported: rule before",
                               "mark 10,000, none imported: rule now"};

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 0.01 ? "%.3f ms" : "%.1f ms", seconds * 1000);
  return text;
}

std::vector<uint64_t> ParseSizes(const std::string& text) {
  std::vector<uint64_t> sizes;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) sizes.push_back(std::stoull(part));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint64_t> sizes = {100'000, 1'000'000, 10'000'000};
  int rounds = 4;
  std::string cli = OSTREL_CLI;
  std::string cache;
  if (const char* env = std::getenv("OSTREL_SCALE_CACHE")) cache = env;
  if (cache.empty()) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    cache = (xdg != nullptr && *xdg != '\0' ? std::string(xdg)
                                             : std::string(home != nullptr ? home : "/tmp") + "/.cache") +
            "/ostrel-scale-bench";
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--sizes") {
      sizes = ParseSizes(argv[i + 1]);
    } else if (option == "--rounds") {
      rounds = std::max(0, std::atoi(argv[i + 1]));
    } else if (option == "--cache") {
      cache = argv[i + 1];
    } else if (option == "--cli") {
      cli = argv[i + 1];
    } else {
      Fail("unknown option " + option);
    }
  }
  if (argc % 2 == 0) Fail("usage: scale_bench [--sizes N,N,...] [--rounds N] [--cache DIR] [--cli PATH]");
  MakeDirs(cache + "/config");
  const std::string config = cache + "/config";

  const std::vector<PhotoItem> card = MakeCard(cache + "/card");
  std::vector<Dataset> datasets = {DatasetAt(cache, 0)};
  for (const uint64_t size : sizes) datasets.push_back(DatasetAt(cache, size));
  for (const Dataset& d : datasets) Generate(d, card);
  if (rounds == 0) return 0;  // only make the files

  // Warm the page cache and check what the commands answer, untimed.
  for (const Dataset& d : datasets) {
    std::string out;
    RunCli(cli, d.Home, config, {"scan", cache + "/card", "--exclude-imported"}, &out);
    size_t marked = 0;
    for (size_t at = 0; (at = out.find(" (imported)\n", at)) != std::string::npos; ++at) ++marked;
    if (marked != static_cast<size_t>(kCardFiles / kCardImportedEvery)) {
      Fail(d.Label + ": scan marked " + std::to_string(marked) + " files");
    }
    RunCli(cli, d.Home, config, {"jobs"}, &out);
    if (std::count(out.begin(), out.end(), '\n') != kTailJobs) Fail(d.Label + ": jobs listed other jobs");
    TimeMarking(d, card, true);
    TimeMarking(d, card, false);
  }

  // times[dataset][measure][round]
  std::vector<std::vector<std::vector<Timing>>> times(
      datasets.size(), std::vector<std::vector<Timing>>(kMeasures));
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (size_t k = 0; k < datasets.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(round)) % datasets.size();
      const Dataset& d = datasets[i];
      auto& t = times[i];
      t[kOpen].push_back(TimeOpenCatalog(d));
      t[kScan].push_back(MedianOf3([&] {
        return RunCli(cli, d.Home, config, {"scan", cache + "/card", "--exclude-imported"}, nullptr);
      }));
      t[kRecord].push_back(TimeRecord(d, static_cast<uint64_t>(round)));
      t[kJournal].push_back(TimeJournal(d));
      t[kJobs].push_back(MedianOf3([&] { return RunCli(cli, d.Home, config, {"jobs"}, nullptr); }));
      // The two rules alternate which goes first.
      const bool nowFirst = round % 2 == 0;
      t[nowFirst ? kMarkNow : kMarkBefore].push_back(TimeMarking(d, card, nowFirst));
      t[nowFirst ? kMarkBefore : kMarkNow].push_back(TimeMarking(d, card, !nowFirst));
    }
  }

  // The median of per-round ratios a / b, by wall or processor time.
  const auto ratio = [&](const std::vector<Timing>& a, const std::vector<Timing>& b, bool cpu) {
    std::vector<double> ratios;
    for (size_t r = 0; r < a.size(); ++r) {
      ratios.push_back(cpu ? a[r].Cpu / b[r].Cpu : a[r].Wall / b[r].Wall);
    }
    return Median(ratios);
  };
  const auto median = [](const std::vector<Timing>& v, bool cpu) {
    std::vector<double> values;
    for (const Timing& t : v) values.push_back(cpu ? t.Cpu : t.Wall);
    return Median(values);
  };

  std::printf("Catalog and journal at scale: %d rounds, order rotated; times are medians, ratios the\n"
              "median of per-round ratios against the empty reference of the same round, by wall\n"
              "time and by processor time. Goals: within 1.2x at 1,000,000 records, 1.5x at 10,000,000.\n\n",
              rounds);
  std::printf("%-10s %12s %10s %12s %10s\n", "records", "catalog MB", "B/record", "journal MB",
              "B/record");
  for (const Dataset& d : datasets) {
    const uint64_t records = d.Records + static_cast<uint64_t>(kCardFiles / kCardImportedEvery);
    std::printf("%-10s %12.1f %10.0f %12.1f %10.0f\n", d.Label.c_str(), FileSize(d.Catalog) / 1e6,
                static_cast<double>(FileSize(d.Catalog)) / static_cast<double>(records),
                FileSize(d.Journal) / 1e6,
                d.Records == 0 ? 0.0 : static_cast<double>(FileSize(d.Journal)) / static_cast<double>(d.Records));
  }
  for (int m = 0; m < kMeasures; ++m) {
    std::printf("\n%-44s %12s %8s %12s %8s\n", kMeasureNames[m], "wall", "ratio", "cpu", "ratio");
    for (size_t i = 0; i < datasets.size(); ++i) {
      const double wallRatio = ratio(times[i][m], times[0][m], false);
      const double cpuRatio = ratio(times[i][m], times[0][m], true);
      const uint64_t n = datasets[i].Records;
      const double goal = n >= 10'000'000 ? 1.5 : n >= 1'000'000 ? 1.2 : 0;
      std::string verdict;
      if (goal > 0 && m < kMarkBefore) {
        verdict = wallRatio <= goal ? "  meets the goal" : "  MISSES the goal by wall time";
      }
      std::printf("  %-42s %12s %7.2fx %12s %7.2fx%s\n", datasets[i].Label.c_str(),
                  Ms(median(times[i][m], false)).c_str(), wallRatio,
                  Ms(median(times[i][m], true)).c_str(), cpuRatio, verdict.c_str());
    }
  }
  std::printf("\nmarking a card with nothing imported, rule now / rule before (same catalog, same round)\n");
  for (size_t i = 0; i < datasets.size(); ++i) {
    std::printf("  %-42s %7.2fx wall %7.2fx cpu\n", datasets[i].Label.c_str(),
                ratio(times[i][kMarkNow], times[i][kMarkBefore], false),
                ratio(times[i][kMarkNow], times[i][kMarkBefore], true));
  }
  return 0;
}

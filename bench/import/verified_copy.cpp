// A reference verified copy, to measure the import against what the disk allows. It shares no
// code with Ostrel: every file under SOURCE is streamed into DEST once while its SHA-256 is
// computed, the copy is fdatasync'ed, its cached pages are dropped, and it is read back from the
// disk and hashed again; 8 files are in flight at once. Each created folder is synced at the
// end. With a second destination each file is read once and written to both, and each copy is
// synced and read back from its own medium (a one-pass verified backup).
//
// usage: verified_copy SOURCE DEST [DEST2]      (exit 1 when any copy does not read back identical)
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr int kInFlight = 8;

struct Pair {
  std::string source;
  std::vector<std::string> targets;
};

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  std::string Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_, digest, &size);
    return std::string(reinterpret_cast<char*>(digest), size);
  }

 private:
  EVP_MD_CTX* ctx_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadsBack(const std::string& path, const std::string& expected, std::vector<char>& buffer) {
  const int back = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (back < 0) return false;
  Sha256 read;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(back, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    read.Update(buffer.data(), static_cast<size_t>(n));
  }
  ::close(back);
  return ok && read.Finish() == expected;
}

bool CopyOne(const Pair& pair, std::vector<char>& buffer) {
  const int src = ::open(pair.source.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<int> dst;
  bool ok = src >= 0;
  for (const std::string& target : pair.targets) {
    dst.push_back(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ok = ok && dst.back() >= 0;
  }
  Sha256 written;
  while (ok) {
    const ssize_t n = ::read(src, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    written.Update(buffer.data(), static_cast<size_t>(n));
    for (int fd : dst) ok = ok && WriteAll(fd, buffer.data(), static_cast<size_t>(n));
  }
  for (int fd : dst) {
    ok = ok && ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (src >= 0) ::close(src);
  if (!ok) return false;
  const std::string expected = written.Finish();
  for (const std::string& target : pair.targets) ok = ok && ReadsBack(target, expected, buffer);
  return ok;
}

// Returns the number of copies that failed or did not read back identical.
size_t VerifiedCopy(const fs::path& source, const std::vector<fs::path>& dests) {
  std::vector<Pair> pairs;
  std::vector<fs::path> folders(dests.begin(), dests.end());
  for (const fs::path& dest : dests) fs::create_directories(dest);
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const fs::path relative = fs::relative(it->path(), source);
    if (it->is_directory()) {
      for (const fs::path& dest : dests) {
        fs::create_directories(dest / relative);
        folders.push_back(dest / relative);
      }
    } else if (it->is_regular_file()) {
      Pair pair{it->path().string(), {}};
      for (const fs::path& dest : dests) pair.targets.push_back((dest / relative).string());
      pairs.push_back(std::move(pair));
    }
  }
  std::atomic<size_t> next{0}, bad{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kInFlight; ++i) {
    workers.emplace_back([&] {
      std::vector<char> buffer(kChunk);
      for (size_t k = next++; k < pairs.size(); k = next++) {
        if (!CopyOne(pairs[k], buffer)) ++bad;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (const fs::path& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) ++bad;
    if (fd >= 0) ::close(fd);
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: verified_copy SOURCE DEST [DEST2]\n");
    return 2;
  }
  std::vector<fs::path> dests;
  for (int i = 2; i < argc; ++i) dests.emplace_back(argv[i]);
  const size_t bad = VerifiedCopy(argv[1], dests);
  if (bad != 0) std::fprintf(stderr, "verified_copy: %zu copies failed or did not read back identical\n", bad);
  return bad == 0 ? 0 : 1;
}

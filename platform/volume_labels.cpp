/*
 * Finds a file-system label by asking udisks2, then the by-label links, then the superblock,
 * stopping at the first non-empty answer. VolumeLabelReader::LabelOf drives the sequence; the two
 * free functions hold no state and can be used alone. The reader connects to the bus at the first
 * lookup and remembers in two flags whether it has tried and whether udisks2 is out of reach.
 * Labels from all three sources pass through Tidy, and failures show up only as an empty string.
 */
#include "platform/volume_labels.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>

#include "platform/udisks_client.h"

namespace OstrelImport {
namespace {

// Gives -1 for a character that is no hex digit, which lets DecodeUdevEscapes leave a malformed
// escape as it stands.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A label read from a device or the bus is shown as a tree label only: no line breaks.
std::string Tidy(std::string label) {
  // Line breaks become spaces before the trim, so "CARD\n" ends as "CARD" with no trailing space.
  for (char& ch : label) {
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  }
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

// One second in microseconds, far below the 30-second default of ConnectUDisks, because a label
// has other sources to fall back on.
constexpr uint64_t kLabelCallTimeoutUsec = 1'000'000;

}  // namespace

std::string DecodeUdevEscapes(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // All four characters must be present, so a cut-off "\x2" at the end is copied as written.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int hi = HexValue(name[i + 2]);
      const int lo = HexValue(name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

std::string LabelFromByLabelLinks(const std::string& byLabelDir, const std::string& blockDevice) {
  if (byLabelDir.empty() || blockDevice.empty()) return {};
  DIR* dir = ::opendir(byLabelDir.c_str());
  if (dir == nullptr) return {};
  std::string label;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::array<char, PATH_MAX> target{};
    const std::string link = byLabelDir + "/" + name;
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
    // Entries that are not links fail readlink() and are passed over.
    if (n <= 0) continue;
    // readlink() adds no terminator, so the length comes from n. A target "../../sdb1" matches the
    // device "sdb1".
    if (LastComponent(std::string(target.data(), static_cast<size_t>(n))) == blockDevice) {
      label = DecodeUdevEscapes(name);
      break;
    }
  }
  ::closedir(dir);
  return Tidy(label);
}

std::string LabelFromSuperblock(const std::string& devicePath) {
  blkid_probe probe = blkid_new_probe_from_filename(devicePath.c_str());
  if (probe == nullptr) return {};
  std::string label;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  // Only 0 means one clear result; nothing found, conflicting signatures and read errors leave the
  // label empty.
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value != nullptr) {
      // The value belongs to the probe, so it is copied before the probe is freed; strnlen drops a
      // terminator counted in length.
      label.assign(value, ::strnlen(value, length));
    }
  }
  blkid_free_probe(probe);
  return Tidy(label);
}

struct VolumeLabelReader::Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }
};

VolumeLabelReader::VolumeLabelReader() : VolumeLabelReader(Sources{}) {}
VolumeLabelReader::VolumeLabelReader(Sources sources) : sources_(std::move(sources)) {}
// Defined here, where Bus is a complete type, because the unique_ptr has to be able to delete it.
VolumeLabelReader::~VolumeLabelReader() = default;

std::string VolumeLabelReader::FromUdisks(const std::string& blockDevice) {
  if (!sources_.Udisks || udisksGone_) return {};
  // The connection is attempted once. Past this block bus_ is set: a failed open also sets
  // udisksGone_, which ends later calls at the first line.
  if (!udisksTried_) {
    udisksTried_ = true;
    auto bus = std::make_unique<Bus>();
    if (sd_bus_open_system(&bus->bus) < 0) {
      bus->bus = nullptr;
      udisksGone_ = true;
      return {};
    }
    sd_bus_set_method_call_timeout(bus->bus, kLabelCallTimeoutUsec);
    bus_ = std::move(bus);
  }
  const std::string path = UDisksBlockObjectPath(blockDevice);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus_->bus, "org.freedesktop.UDisks2", path.c_str(),
                                           "org.freedesktop.UDisks2.Block", "IdLabel", &error,
                                           &value);
  std::string label;
  if (r >= 0 && value != nullptr) {
    label = value;
  } else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
             sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
             sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) || r == -ETIMEDOUT ||
             r == -ECONNRESET || r == -ENOTCONN) {
    udisksGone_ = true;  // nobody there: the other sources answer from now on
  }
  // sd-bus allocates the string for the caller, so it is freed on success and failure alike.
  std::free(value);
  sd_bus_error_free(&error);
  return Tidy(label);
}

std::string VolumeLabelReader::LabelOf(const std::string& blockDevice) {
  // A name from sysfs; anything that could climb out of /dev is not one.
  if (blockDevice.empty() || blockDevice.find('/') != std::string::npos || blockDevice == "." ||
      blockDevice == "..") {
    return {};
  }
  std::string label = FromUdisks(blockDevice);
  // An empty label from udisks2 is treated like no answer, so an unlabelled file system goes
  // through the remaining sources as well.
  if (label.empty()) label = LabelFromByLabelLinks(sources_.ByLabelDir, blockDevice);
  if (label.empty() && !sources_.DeviceDir.empty()) {
    label = LabelFromSuperblock(sources_.DeviceDir + "/" + blockDevice);
  }
  return label;
}

}  // namespace OstrelImport

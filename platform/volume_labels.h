#pragma once
// The file-system label of a mounted block device ("sdb1" -> "EOS_DIGITAL"), from the first
// source that knows it: udisks2 when it runs on the system bus, else the /dev/disk/by-label
// links that udev keeps, else the file system's own superblock read through libblkid.
//
// Every lookup may block (a bus call, reading a device): use a reader on a background thread.
// One reader is used by one thread at a time; it keeps its bus connection for its lifetime and
// gives up on udisks2 for good after the first failed call, so a machine without it pays once.
#include <memory>
#include <string>

namespace OstrelImport {

// Decodes the \xNN escapes udev writes into link names ("My\x20Card" -> "My Card").
std::string DecodeUdevEscapes(const std::string& name);

// The label whose link in byLabelDir points at the block device (by the link target's last
// component); empty when there is none.
std::string LabelFromByLabelLinks(const std::string& byLabelDir, const std::string& blockDevice);

// The LABEL of the file system on devicePath through libblkid; empty when there is none or the
// device cannot be read.
std::string LabelFromSuperblock(const std::string& devicePath);

class VolumeLabelReader {
 public:
  struct Sources {
    bool Udisks = true;
    std::string ByLabelDir = "/dev/disk/by-label";  // empty: not consulted
    std::string DeviceDir = "/dev";                  // empty: superblocks not read
  };
  VolumeLabelReader();
  explicit VolumeLabelReader(Sources sources);
  ~VolumeLabelReader();
  VolumeLabelReader(const VolumeLabelReader&) = delete;
  VolumeLabelReader& operator=(const VolumeLabelReader&) = delete;

  // The label of the block device, or empty.
  std::string LabelOf(const std::string& blockDevice);

 private:
  struct Bus;
  std::string FromUdisks(const std::string& blockDevice);
  Sources sources_;
  std::unique_ptr<Bus> bus_;
  bool udisksTried_ = false;
  bool udisksGone_ = false;
};

}  // namespace OstrelImport

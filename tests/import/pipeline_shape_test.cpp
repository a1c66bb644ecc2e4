// The copy pass's width from given facts (processors, media, job size), and what a block
// device's own flags are taken to mean.
#include "import/pipeline_shape.h"

#include <gtest/gtest.h>

namespace {

using OstrelImport::DiskKind;
using OstrelImport::PipelineShape;
using OstrelImport::ShapeFacts;

constexpr uint64_t kMiB = 1024ull * 1024;
// The ull in kMiB keeps the product in 64 bits: 4096 * 1,048,576 is 4,294,967,296, one more than a
// 32-bit unsigned integer can hold.
constexpr uint64_t kBigJob = 4096 * kMiB;

// The facts are filled in by position, so reordering the members of ShapeFacts could change what a
// row means without a compile error.
struct ShapeCase {
  const char* what;
  ShapeFacts facts;
  size_t copies;
  size_t readBacks;
};

// Compared with each other, the rows show which fact limits which width. With 15 processors and a
// solid disk both widths are 7; a job of 3 * 64 MiB cuts the copies to 3 and a removable source
// cuts them to 1, yet the read-backs stay at 7. A rotating disk brings the read-backs down to 2
// even where the copies are already at 1.
TEST(PipelineShape, FromProcessorsMediaAndJobSize) {
  const ShapeCase cases[] = {
      // processors, local source, removable source, media, job bytes
      {"fast machine, solid disk", {16, true, false, DiskKind::Solid, kBigJob}, 8, 8},
      {"fifteen processors, solid disk", {15, true, false, DiskKind::Solid, kBigJob}, 7, 7},
      {"fifteen processors, paravirtual disk", {15, true, false, DiskKind::Unknown, kBigJob}, 4, 4},
      {"fifteen processors, rotating disk", {15, true, false, DiskKind::Rotating, kBigJob}, 2, 2},
      {"many processors, solid disk: capped", {64, true, false, DiskKind::Solid, kBigJob}, 8, 8},
      {"two processors: hash one, read back the last", {2, true, false, DiskKind::Solid, kBigJob}, 1, 2},
      {"one processor", {1, true, false, DiskKind::Solid, kBigJob}, 1, 2},
      {"four processors, unknown disk", {4, true, false, DiskKind::Unknown, kBigJob}, 2, 2},
      {"small job: one file at a time", {15, true, false, DiskKind::Solid, 100 * kMiB}, 1, 7},
      {"job of three parts", {15, true, false, DiskKind::Solid, 3 * 64 * kMiB}, 3, 7},
      {"removable card: in order", {15, true, true, DiskKind::Solid, kBigJob}, 1, 7},
      {"removable card on a rotating folder", {15, true, true, DiskKind::Rotating, kBigJob}, 1, 2},
      {"camera: no local source", {15, false, false, DiskKind::Solid, kBigJob}, 1, 2},
      {"no processors reported", {0, true, false, DiskKind::Solid, kBigJob}, 1, 2},
  };
  for (const ShapeCase& c : cases) {
    const PipelineShape shape = OstrelImport::ShapeOf(c.facts);
    EXPECT_EQ(shape.CopiesInFlight, c.copies) << c.what;
    EXPECT_EQ(shape.ReadBacksPerFolder, c.readBacks) << c.what;
  }
}

// The doubt is one-sided. On a virtio, vbd or VMBUS path a flag of 1 gives Unknown, while a flag
// of 0 on the same vda path still gives Solid. A flag of -1 gives Unknown even on an ATA path, and
// 1 with an empty path stays Rotating.
TEST(PipelineShape, ParavirtualDisksFlagIsNotBelieved) {
  struct Case {
    int rotational;
    const char* sysfs;
    DiskKind kind;
  } const cases[] = {
      {1, "/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", DiskKind::Unknown},
      {1, "/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda/vda1", DiskKind::Unknown},
      {1, "/sys/devices/pci0000:00/0000:00:04.0/virtio2/host0/target0:0:0/0:0:0:0/block/sda", DiskKind::Unknown},
      {1, "/sys/devices/vbd-51712/block/xvda", DiskKind::Unknown},
      {1, "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0004:00/VMBUS:00/f8b3781b/host2/target2:0:0/2:0:0:0/block/sdb",
       DiskKind::Unknown},
      {0, "/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", DiskKind::Solid},
      {1, "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", DiskKind::Rotating},
      {0, "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", DiskKind::Solid},
      // A loop device keeps what the kernel says of it (a card image in the card benchmark).
      {1, "/sys/devices/virtual/block/loop0", DiskKind::Rotating},
      {-1, "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", DiskKind::Unknown},
      {1, "", DiskKind::Rotating},
  };
  for (const Case& c : cases) EXPECT_EQ(OstrelImport::DiskKindOf(c.rotational, c.sysfs), c.kind) << c.sysfs;
}

// Paths that cannot be looked up must still yield an answer: Unknown media, and no removable
// device.
TEST(PipelineShape, UnreadableMediaCountAsUnknown) {
  EXPECT_EQ(OstrelImport::DiskKindFor(""), DiskKind::Unknown);
  EXPECT_EQ(OstrelImport::DiskKindFor("/nonexistent/ostrel/shape"), DiskKind::Unknown);
  EXPECT_FALSE(OstrelImport::OnRemovableDevice("/nonexistent/ostrel/shape"));
}

}  // namespace

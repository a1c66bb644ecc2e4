#pragma once
// The volume service backed by udisks2 on the system D-Bus (honours DBUS_SYSTEM_BUS_ADDRESS).
// Every call carries a timeout, so a missing or stuck service ends in a failure, never a hang.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/volumes.h"

namespace OstrelImport {

// Object path of a block device ("sdb1") as udisks2 names it.
std::string UDisksBlockObjectPath(const std::string& blockDevice);

// Connects to the system bus. nullptr with error set when there is no bus to talk to.
std::unique_ptr<VolumeService> ConnectUDisks(std::string& error,
                                             uint64_t callTimeoutUsec = 30'000'000);

}  // namespace OstrelImport

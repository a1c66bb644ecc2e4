#pragma once
// Where the list of portable devices comes from: libgphoto2's auto-detection, plus devices named
// explicitly as (model, port) pairs. Explicit devices are always listed; they let tests, demos
// and bug reports present a plain folder as a camera through the "Directory Browse" driver on a
// "disk:<folder>" port. Every part of the program asks here, so all of them see the same devices.
#include <string>
#include <string_view>
#include <vector>

namespace OstrelImport {

struct PortableDeviceAddress {
  std::string Model;  // a libgphoto2 camera model, e.g. "Directory Browse"
  std::string Port;   // a libgphoto2 port path, e.g. "usb:001,007" or "disk:/tmp/card"
  friend bool operator==(const PortableDeviceAddress&, const PortableDeviceAddress&) = default;
};

// The environment variable read for extra devices: "MODEL@PORT" entries separated by ";".
constexpr const char* kExplicitDevicesVariable = "OSTREL_GPHOTO_DEVICES";

// Parses "MODEL@PORT;MODEL@PORT". Entries without "@", or with an empty model or port, are
// ignored; surrounding spaces are trimmed. The first "@" separates model and port.
std::vector<PortableDeviceAddress> ParsePortableDeviceList(std::string_view text);

// Devices added by the program itself (tests); they come before those of the environment.
void SetExplicitPortableDevices(std::vector<PortableDeviceAddress> devices);

// When false, auto-detection is skipped and only explicit devices are listed (tests use this so
// that a camera plugged into the machine does not change their results). Default true.
void SetPortableAutoDetection(bool enabled);

// Auto-detected devices (those on "disk:" ports are mounted folders, listed with the drives, and
// are left out), then the explicit ones, without repeats. Auto-detection failures leave the
// explicit devices listed.
std::vector<PortableDeviceAddress> ListPortableDeviceAddresses();

}  // namespace OstrelImport

/*
 * Builds the list of devices to try from three sources: the library's detection, the devices set
 * by the program, and an environment variable. The settings sit in one state behind a mutex and
 * are copied out before detection runs. Lists are merged without duplicates, detected devices
 * first, and a device named explicitly is listed even if detection did not find it.
 */
#include "sources/portable_device_list.h"

#include <gphoto2/gphoto2.h>

#include <cstdlib>
#include <mutex>

#include "sources/portable_session.h"

namespace OstrelImport {
namespace {

// The mutex guards both other fields. Take it before touching either.
struct ExplicitDevices {
  std::mutex mutex;
  std::vector<PortableDeviceAddress> devices;
  bool autoDetect = true;
};

ExplicitDevices& Explicit() {
  // Created on first use, so it is ready even when called while other static objects are still
  // being set up.
  static ExplicitDevices state;
  return state;
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Keeps the first of equal addresses and the order of the rest.
void AppendUnique(std::vector<PortableDeviceAddress>& list, const PortableDeviceAddress& address) {
  for (const auto& known : list) {
    if (known == address) return;
  }
  list.push_back(address);
}

std::vector<PortableDeviceAddress> AutoDetected() {
  std::vector<PortableDeviceAddress> found;
  GPContext* context = gp_context_new();
  CameraList* list = nullptr;
  if (context != nullptr && gp_list_new(&list) == GP_OK) {
    // A negative count from a failed detection just skips the loop, leaving the result empty.
    const int count = DetectCameras(list, context);
    for (int i = 0; i < count; ++i) {
      const char* model = nullptr;
      const char* port = nullptr;
      if (gp_list_get_name(list, i, &model) < GP_OK || gp_list_get_value(list, i, &port) < GP_OK) continue;
      if (model == nullptr || port == nullptr) continue;
      const std::string_view portText(port);
      // A camera on a "disk:" port is a mounted folder; the drive list shows it.
      if (portText.starts_with("disk:")) continue;
      // The texts belong to the list and are copied into the address here, before the list is
      // freed below.
      AppendUnique(found, {model, port});
    }
  }
  if (list != nullptr) gp_list_free(list);
  if (context != nullptr) gp_context_unref(context);
  return found;
}

}  // namespace

// Reads "model@port" entries separated by semicolons and drops incomplete ones silently: "Cam
// A@usb:001,004; ;B@" gives one device, "Cam A" on "usb:001,004". The first "@" separates, so a
// model name cannot contain one.
std::vector<PortableDeviceAddress> ParsePortableDeviceList(std::string_view text) {
  std::vector<PortableDeviceAddress> devices;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = Trim(text.substr(start, end - start));
    const size_t at = entry.find('@');
    if (at != std::string_view::npos) {
      const std::string_view model = Trim(entry.substr(0, at));
      const std::string_view port = Trim(entry.substr(at + 1));
      if (!model.empty() && !port.empty()) AppendUnique(devices, {std::string(model), std::string(port)});
    }
    start = end + 1;
  }
  return devices;
}

// Replaces the earlier list; an empty one removes all devices set this way, but not those from the
// environment variable.
void SetExplicitPortableDevices(std::vector<PortableDeviceAddress> devices) {
  ExplicitDevices& state = Explicit();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.devices = std::move(devices);
}

void SetPortableAutoDetection(bool enabled) {
  ExplicitDevices& state = Explicit();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.autoDetect = enabled;
}

std::vector<PortableDeviceAddress> ListPortableDeviceAddresses() {
  std::vector<PortableDeviceAddress> explicitDevices;
  bool autoDetect = true;
  {
    // The lock covers only the copying, so a slow detection does not block a thread that changes
    // the settings.
    ExplicitDevices& state = Explicit();
    std::lock_guard<std::mutex> guard(state.mutex);
    explicitDevices = state.devices;
    autoDetect = state.autoDetect;
  }
  // Read on every call and added to the local copy, so the stored settings stay as they were set.
  if (const char* variable = std::getenv(kExplicitDevicesVariable)) {
    for (const auto& address : ParsePortableDeviceList(variable)) AppendUnique(explicitDevices, address);
  }
  std::vector<PortableDeviceAddress> all = autoDetect ? AutoDetected() : std::vector<PortableDeviceAddress>{};
  for (const auto& address : explicitDevices) AppendUnique(all, address);
  return all;
}

}  // namespace OstrelImport

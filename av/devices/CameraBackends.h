#pragma once
// Internal: the two camera backends behind ListCameras and OpenCamera.
#include <memory>
#include <string>
#include <vector>

#include "av/devices/Camera.h"

namespace melno::devices::detail {

std::vector<DeviceIdentity> ListV4l2Cameras();
std::unique_ptr<Camera> OpenV4l2Camera(const std::string& id, DeviceError& error);

std::vector<DeviceIdentity> ListSyntheticCameras();
std::unique_ptr<Camera> OpenSyntheticCamera(const std::string& id, DeviceError& error);
bool IsSyntheticId(const std::string& id);

}  // namespace melno::devices::detail

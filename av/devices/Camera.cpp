/*
 * Joins the two camera backends behind one interface. ListCameras puts the V4L2 devices first,
 * then the synthetic ones, and renumbers index by final position. OpenCamera sends an id to one
 * backend, chosen by IsSyntheticId.
 */
#include "av/devices/Camera.h"

#include "av/devices/CameraBackends.h"

namespace melno::devices {

std::vector<DeviceIdentity> ListCameras() {
  std::vector<DeviceIdentity> list = detail::ListV4l2Cameras();
  for (DeviceIdentity& synthetic : detail::ListSyntheticCameras()) list.push_back(std::move(synthetic));
  for (std::size_t i = 0; i < list.size(); ++i) list[i].index = std::uint32_t(i);
  return list;
}

std::unique_ptr<Camera> OpenCamera(const std::string& id, DeviceError* error) {
  DeviceError local = DeviceError::Ok;
  std::unique_ptr<Camera> camera = detail::IsSyntheticId(id) ? detail::OpenSyntheticCamera(id, local)
                                                              : detail::OpenV4l2Camera(id, local);
  // The error pointer is optional; the camera, or null, is returned either way.
  if (error) *error = local;
  return camera;
}

}  // namespace melno::devices

/*
 * Maps each DeviceError to a fixed short message.
 */
#include "av/devices/DeviceTypes.h"

namespace melno::devices {

const char* Describe(DeviceError error) {
  switch (error) {
    case DeviceError::Ok: return "no error";
    case DeviceError::NotFound: return "device not found";
    case DeviceError::Unavailable: return "display or sound server unavailable";
    case DeviceError::OpenFailed: return "device refused to open";
    case DeviceError::FormatRefused: return "format refused";
    case DeviceError::StartFailed: return "streaming did not start";
    case DeviceError::PauseFailed: return "pause failed";
    case DeviceError::GrabFailed: return "picture could not be taken";
    case DeviceError::InvalidArgument: return "invalid argument";
    case DeviceError::TimedOut: return "timed out";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer;
  // every listed enumerator returns inside the switch.
  return "unknown error";
}

}  // namespace melno::devices

#pragma once
// The settings record's narrow view of the capture devices: the three device lists and the
// microphone test. The capture layer serves them; until it is installed the lists are empty and the
// microphone test does nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One line of a device list: the device's enumeration index in its set and its friendly name.
struct TDeviceListEntry {
    int index = 0;
    std::string name;
};

// A fresh enumeration of each kind of device, in the set's order.
class IDeviceLister {
public:
    virtual ~IDeviceLister() = default;
    virtual std::vector<TDeviceListEntry> Microphones() = 0;
    virtual std::vector<TDeviceListEntry> Speakers() = 0;
    virtual std::vector<TDeviceListEntry> Cameras() = 0;
};

// The microphone test: plays a microphone to the speakers until stopped, destroyed or reopened.
class IMicTest {
public:
    virtual ~IMicTest() = default;
    virtual void SetDeviceIndex(int index) = 0;
    // Builds the capture graph for the device; false on failure.
    virtual bool Open() = 0;
    // Renders the microphone to the speakers and runs the graph; false on failure.
    virtual bool StartListening() = 0;
    // Stops playing to the speakers, then closes the microphone. Nothing when it is not open.
    virtual void Stop() = 0;
};

struct DeviceServices {
    std::function<std::unique_ptr<IDeviceLister>()> makeLister;
    std::function<std::unique_ptr<IMicTest>()> makeMicTest;
};

// Installs the capture layer's services for settings records built afterwards; empty functions
// remove them. Call at start-up, before any settings record is built.
void SetDeviceServices(DeviceServices services);
DeviceServices GetDeviceServices();

#pragma once
// Internal utilities (not exported): opening a microphone as a source filter by name, id or
// position, and a small filter-and-pin model with the two ways of connecting filters. No exported
// operation uses them; the devices carry their own members for the same work.
#include <memory>
#include <string>
#include <vector>

#include "mediacapture/source/TDXDevice.h"
#include "mediacapture/source/TDXSampleGrabberCB.h"

namespace melno::devices {
class Microphone;
}

namespace TDXCapture {

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

class TDXFilter;

// One connection point of a filter: its direction and the data types it carries.
class TDXPin {
 public:
  TDXPin(TDXFilter* owner, PIN_DIRECTION direction, std::vector<TDXDataType> types)
      : m_owner(owner), m_direction(direction), m_types(std::move(types)) {}

  // Fails (E_FAIL) for a pin whose direction cannot be read.
  HRESULT QueryDirection(PIN_DIRECTION* direction) const;
  TDXFilter* Owner() const { return m_owner; }
  TDXPin* ConnectedTo() const { return m_connected; }
  const std::vector<TDXDataType>& Types() const { return m_types; }
  void SetDirectionUnreadable() { m_readable = false; }

 private:
  friend class TDXGraph;
  TDXFilter* m_owner;
  PIN_DIRECTION m_direction;
  std::vector<TDXDataType> m_types;
  TDXPin* m_connected = nullptr;
  bool m_readable = true;
};

class TDXFilter {
 public:
  explicit TDXFilter(std::string name = {}) : m_name(std::move(name)) {}
  virtual ~TDXFilter() = default;

  TDXPin* AddPin(PIN_DIRECTION direction, std::vector<TDXDataType> types);
  const std::vector<std::unique_ptr<TDXPin>>& Pins() const { return m_pins; }
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
  std::vector<std::unique_ptr<TDXPin>> m_pins;
};

// A microphone of the device layer as a source filter with one PCM output pin.
class TDXAudioInputFilter : public TDXFilter {
 public:
  TDXAudioInputFilter(std::string name, std::shared_ptr<melno::devices::Microphone> microphone);
  const std::shared_ptr<melno::devices::Microphone>& Microphone() const { return m_microphone; }

 private:
  std::shared_ptr<melno::devices::Microphone> m_microphone;
};

class TDXGraph {
 public:
  // Connects an output pin to an input pin with a data type both carry. S_OK, or E_FAIL when a
  // pin is taken, the directions are wrong or no type is common.
  HRESULT ConnectDirect(TDXPin* output, TDXPin* input);
  // As ConnectDirect, but where no type is common a converter is assumed between the two: any free
  // output connects to any free input.
  HRESULT Connect(TDXPin* output, TDXPin* input);
};

class TDXUtil {
 public:
  virtual ~TDXUtil() = default;
  // Output pin 0 of the source to input pin 0 of the destination, through Connect.
  HRESULT ConnectFilters(TDXGraph* graph, TDXFilter* source, TDXFilter* destination);
  // Every output pin of the source to the first input pin of the destination that takes it
  // directly. S_OK when at least one pair connected, E_FAIL when none did or an argument is null.
  HRESULT ConnectFiltersDirect(TDXGraph* graph, TDXFilter* source, TDXFilter* destination);
};

// Each binds the microphone found into a new filter the caller owns, written to `filter`, and
// returns S_OK; E_FAIL leaves `filter` as it was. An empty name or a negative index, and a sound
// server that cannot be reached, are reported (TDXReport).
HRESULT OpenAudioInputByFriendlyName(std::string name, TDXFilter** filter);
// Compares the source's own name (its stable id) instead of its friendly name.
HRESULT OpenAudioInputByName(std::string name, TDXFilter** filter);
HRESULT OpenAudioInputByIndex(int index, TDXFilter** filter);

// The n-th pin (from 0) of the direction; E_FAIL and null when there is none.
HRESULT FindPin(TDXFilter* filter, PIN_DIRECTION direction, int n, TDXPin** pin);
TDXPin* GetInPin(TDXFilter* filter, int n);
TDXPin* GetOutPin(TDXFilter* filter, int n);

inline void FreeMediaType(AM_MEDIA_TYPE& type) { TDXFreeMediaType(type); }
inline void DeleteMediaType(AM_MEDIA_TYPE* type) { TDXDeleteMediaType(type); }

}  // namespace TDXCapture

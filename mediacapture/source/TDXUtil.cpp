/*
 * Models a small capture graph: filters own their pins, each pin has a direction and a list of
 * data types, and TDXGraph links one output pin to one input pin by pointing each at the other.
 * FindPin, GetInPin and GetOutPin select the nth pin of a direction. ConnectFilters joins the
 * first output to the first input, allowing a link without a shared data type, while
 * ConnectFiltersDirect tries every output and input pair but only joins pins that share a type.
 * The audio-input openers list the microphones, open the one chosen by name, id or position, and
 * return it wrapped in a new TDXAudioInputFilter.
 */
#include "mediacapture/source/TDXUtil.h"

#include <algorithm>

#include "av/devices/Microphone.h"
#include "mediacapture/source/TDXReport.h"

namespace TDXCapture {

using melno::devices::DeviceError;
using melno::devices::DeviceIdentity;

HRESULT TDXPin::QueryDirection(PIN_DIRECTION* direction) const {
  if (!direction) return E_POINTER;
  // An unreadable pin reports E_FAIL, so the pin searches below skip it.
  if (!m_readable) return E_FAIL;
  *direction = m_direction;
  return S_OK;
}

TDXPin* TDXFilter::AddPin(PIN_DIRECTION direction, std::vector<TDXDataType> types) {
  // The filter owns the pin; the returned pointer stays valid while the filter lives, even if the
  // vector grows.
  m_pins.push_back(std::make_unique<TDXPin>(this, direction, std::move(types)));
  return m_pins.back().get();
}

TDXAudioInputFilter::TDXAudioInputFilter(std::string name, std::shared_ptr<melno::devices::Microphone> microphone)
    : TDXFilter(std::move(name)), m_microphone(std::move(microphone)) {
  // A single output pin carrying audio, so GetOutPin(filter, 0) finds it.
  AddPin(PINDIR_OUTPUT, {TDX_DATA_AUDIO});
}

namespace {

bool Joinable(const TDXPin* output, const TDXPin* input) {
  // Both pins must exist and neither may already be linked, so a pin joins at most one other.
  return output && input && output->ConnectedTo() == nullptr && input->ConnectedTo() == nullptr;
}

}  // namespace

HRESULT TDXGraph::ConnectDirect(TDXPin* output, TDXPin* input) {
  if (!Joinable(output, input) || output->m_direction != PINDIR_OUTPUT || input->m_direction != PINDIR_INPUT) {
    return E_FAIL;
  }
  // At least one type must appear in both lists; an output of {AUDIO} and an input of {I420,
  // RGB24} give E_FAIL.
  bool common = std::any_of(output->m_types.begin(), output->m_types.end(), [&](TDXDataType type) {
    return std::find(input->m_types.begin(), input->m_types.end(), type) != input->m_types.end();
  });
  if (!common) return E_FAIL;
  output->m_connected = input;
  input->m_connected = output;
  return S_OK;
}

HRESULT TDXGraph::Connect(TDXPin* output, TDXPin* input) {
  if (SUCCEEDED(ConnectDirect(output, input))) return S_OK;
  // Reached when the pins can be joined but share no type; they are linked anyway.
  if (!Joinable(output, input) || output->m_direction != PINDIR_OUTPUT || input->m_direction != PINDIR_INPUT) {
    return E_FAIL;
  }
  output->m_connected = input;
  input->m_connected = output;
  return S_OK;
}

HRESULT FindPin(TDXFilter* filter, PIN_DIRECTION direction, int n, TDXPin** pin) {
  // The out-parameter is cleared first, so every later failure leaves it null.
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!filter) return E_FAIL;
  for (const std::unique_ptr<TDXPin>& candidate : filter->Pins()) {
    PIN_DIRECTION found;
    if (FAILED(candidate->QueryDirection(&found)) || found != direction) continue;
    // n counts only pins of the asked direction: n of 1 gives the second output. A negative n
    // never reaches 0, so the result is E_FAIL.
    if (n == 0) {
      *pin = candidate.get();
      return S_OK;
    }
    --n;
  }
  return E_FAIL;
}

TDXPin* GetInPin(TDXFilter* filter, int n) {
  TDXPin* pin = nullptr;
  // The result is not needed, because the pin stays null on any failure.
  FindPin(filter, PINDIR_INPUT, n, &pin);
  return pin;
}

TDXPin* GetOutPin(TDXFilter* filter, int n) {
  TDXPin* pin = nullptr;
  FindPin(filter, PINDIR_OUTPUT, n, &pin);
  return pin;
}

HRESULT TDXUtil::ConnectFilters(TDXGraph* graph, TDXFilter* source, TDXFilter* destination) {
  if (!graph || !source || !destination) return E_FAIL;
  TDXPin* output = nullptr;
  TDXPin* input = nullptr;
  // If either filter lacks a pin of the needed direction, FindPin's E_FAIL is returned as is.
  if (HRESULT result = FindPin(source, PINDIR_OUTPUT, 0, &output); FAILED(result)) return result;
  if (HRESULT result = FindPin(destination, PINDIR_INPUT, 0, &input); FAILED(result)) return result;
  return graph->Connect(output, input);
}

HRESULT TDXUtil::ConnectFiltersDirect(TDXGraph* graph, TDXFilter* source, TDXFilter* destination) {
  if (!graph || !source || !destination) return E_FAIL;
  bool connected = false;
  for (const std::unique_ptr<TDXPin>& output : source->Pins()) {
    PIN_DIRECTION direction;
    if (FAILED(output->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    for (const std::unique_ptr<TDXPin>& input : destination->Pins()) {
      if (FAILED(input->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
      if (SUCCEEDED(graph->ConnectDirect(output.get(), input.get()))) {
        connected = true;
        // Ends only the inner search, so each output pin may find its own input. A linked input is
        // no longer joinable, so the next output goes to another input.
        break;
      }
    }
  }
  return connected ? S_OK : E_FAIL;
}

namespace {

// FriendlyName compares a device's name; Name compares its id.
enum class Key { FriendlyName, Name };

// Lists the microphones, reporting a sound server that cannot be reached. Null on failure.
bool ListInputs(std::vector<DeviceIdentity>& list) {
  DeviceError error = DeviceError::Ok;
  // The list's error comes back through the out-parameter; on failure, the report is shown and the
  // list is not used.
  list = melno::devices::ListMicrophones(&error);
  if (error != DeviceError::Ok) {
    TDXReport::Show("Create Device Enum", "Create Device Enum Error!!!");
    return false;
  }
  return true;
}

HRESULT Bind(const DeviceIdentity& identity, TDXFilter** filter) {
  std::shared_ptr<melno::devices::Microphone> microphone = melno::devices::Microphone::Open(identity.id);
  // The microphone is opened before the out-pointer is checked; with a null out-pointer it is
  // released on return.
  if (!microphone || !filter) return E_FAIL;
  *filter = new TDXAudioInputFilter(identity.name, std::move(microphone));
  return S_OK;
}

HRESULT OpenByText(const std::string& text, Key key, TDXFilter** filter) {
  if (text.empty()) {
    TDXReport::Show("Open Input Device ID", "No Device ID");
    return E_FAIL;
  }
  std::vector<DeviceIdentity> list;
  if (!ListInputs(list)) return E_FAIL;
  for (const DeviceIdentity& identity : list) {
    // The first device whose name or id equals the text is bound. No match gives E_FAIL without a
    // report.
    if ((key == Key::FriendlyName ? identity.name : identity.id) == text) return Bind(identity, filter);
  }
  return E_FAIL;
}

}  // namespace

HRESULT OpenAudioInputByFriendlyName(std::string name, TDXFilter** filter) {
  return OpenByText(name, Key::FriendlyName, filter);
}

HRESULT OpenAudioInputByName(std::string name, TDXFilter** filter) { return OpenByText(name, Key::Name, filter); }

HRESULT OpenAudioInputByIndex(int index, TDXFilter** filter) {
  if (index < 0) {
    TDXReport::Show("Open Input Device ID", "No Device ID");
    return E_FAIL;
  }
  std::vector<DeviceIdentity> list;
  if (!ListInputs(list)) return E_FAIL;
  // An index past the end of the list gives E_FAIL without a report.
  if (std::size_t(index) >= list.size()) return E_FAIL;
  // The position is that of the list just fetched, so it can change as devices come and go.
  return Bind(list[std::size_t(index)], filter);
}

}  // namespace TDXCapture

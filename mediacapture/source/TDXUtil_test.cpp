/*
 * Checks three things. First, how pins are found by direction and index. Second, the two TDXUtil
 * routines that connect filters. Third, how media types are freed. Each test builds filters in
 * memory with AddPin and reads the links back through GetInPin, GetOutPin and ConnectedTo. The
 * media-type test counts interface releases through a stub IUnknown.
 */
#include <gtest/gtest.h>

#include "mediacapture/source/TDXUtil.h"

#include <cstdlib>
#include <new>

using namespace TDXCapture;

namespace {

// FindPin counts only the pins of the asked direction whose direction can be read. With outputs
// out0, unreadable and out1, index 1 lands on out1 and index 2 finds nothing.
TEST(TDXUtilPins, FindPinCountsPinsOfOneDirection) {
  TDXFilter filter;
  TDXPin* in = filter.AddPin(PINDIR_INPUT, {TDX_DATA_RGB24});
  TDXPin* out0 = filter.AddPin(PINDIR_OUTPUT, {TDX_DATA_RGB24});
  filter.AddPin(PINDIR_OUTPUT, {TDX_DATA_I420})->SetDirectionUnreadable();
  TDXPin* out1 = filter.AddPin(PINDIR_OUTPUT, {TDX_DATA_I420});
  // The pin starts non-null so the later null check shows that a failing FindPin overwrites it.
  TDXPin* pin = in;
  EXPECT_EQ(FindPin(&filter, PINDIR_OUTPUT, 1, &pin), S_OK);
  EXPECT_EQ(pin, out1) << "a pin whose direction cannot be read is passed over";
  EXPECT_EQ(FindPin(&filter, PINDIR_OUTPUT, 2, &pin), E_FAIL);
  EXPECT_EQ(pin, nullptr);
  EXPECT_EQ(FindPin(nullptr, PINDIR_OUTPUT, 0, &pin), E_FAIL);
  EXPECT_EQ(GetOutPin(&filter, 0), out0);
  EXPECT_EQ(GetInPin(&filter, 0), in);
  EXPECT_EQ(GetInPin(&filter, 1), nullptr);
}

// ConnectFilters uses output pin 0 of the source. A filter with only input pins has none, so
// nothing connects and the sink's input stays free.
TEST(TDXUtilPins, ConnectFiltersNeedsAnOutputPin) {
  TDXGraph graph;
  TDXUtil util;
  TDXFilter sink;
  sink.AddPin(PINDIR_INPUT, {TDX_DATA_RGB24});
  TDXFilter noOutput;
  noOutput.AddPin(PINDIR_INPUT, {TDX_DATA_RGB24});
  EXPECT_EQ(util.ConnectFilters(&graph, &noOutput, &sink), E_FAIL);
  EXPECT_EQ(GetInPin(&sink, 0)->ConnectedTo(), nullptr);
  EXPECT_EQ(util.ConnectFilters(nullptr, &noOutput, &sink), E_FAIL);

  TDXFilter camera;
  camera.AddPin(PINDIR_OUTPUT, {TDX_DATA_I420});
  // Connect assumes a converter where no type is common, so the I420 output may take the RGB24
  // input.
  EXPECT_EQ(util.ConnectFilters(&graph, &camera, &sink), S_OK) << "a converter bridges I420 to RGB24";
  EXPECT_EQ(GetOutPin(&camera, 0)->ConnectedTo(), GetInPin(&sink, 0));
}

TEST(TDXUtilPins, ConnectFiltersDirectTellsWhetherAnyPairConnected) {
  TDXGraph graph;
  TDXUtil util;
  TDXFilter source;
  source.AddPin(PINDIR_OUTPUT, {TDX_DATA_I420});
  source.AddPin(PINDIR_OUTPUT, {TDX_DATA_RGB24});
  TDXFilter rgbOnly;
  rgbOnly.AddPin(PINDIR_INPUT, {TDX_DATA_RGB24});
  TDXFilter audioOnly;
  audioOnly.AddPin(PINDIR_INPUT, {TDX_DATA_AUDIO});

  // Neither the I420 nor the RGB24 output shares a type with the audio input, so no pair connects.
  EXPECT_EQ(util.ConnectFiltersDirect(&graph, &source, &audioOnly), E_FAIL);
  // The I420 output finds no direct match and stays free. The RGB24 output takes the only input.
  EXPECT_EQ(util.ConnectFiltersDirect(&graph, &source, &rgbOnly), S_OK);
  EXPECT_EQ(GetOutPin(&source, 1)->ConnectedTo(), GetInPin(&rgbOnly, 0));
  EXPECT_EQ(GetOutPin(&source, 0)->ConnectedTo(), nullptr);
  // On the repeat, output 0 still lacks a common type, and output 1 and the input are both already
  // connected.
  EXPECT_EQ(util.ConnectFiltersDirect(&graph, &source, &rgbOnly), E_FAIL) << "already taken";
  EXPECT_EQ(util.ConnectFiltersDirect(&graph, nullptr, &rgbOnly), E_FAIL);
}

// Counts the releases of the interface a media type holds.
class CountedUnknown : public IUnknown {
 public:
  // AddRef and Release return fixed counts; only Release is counted, so the test sees exactly how
  // often each free lets go of the interface.
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    ++releases;
    return 0;
  }
  int releases = 0;
};

// Four cases cover every mix of a format block being present or absent and an interface being
// present or absent.
TEST(TDXMediaTypes, FreeingReleasesTheContentsOnceAndDeleteTakesTheRecordToo) {
  struct Case {
    const char* name;
    ULONG formatBytes;  // 0: no format block
    bool withInterface;
  };
  for (const Case& c : {Case{"format and interface", 88, true}, Case{"format only", 16, false},
                        Case{"interface only", 0, true}, Case{"empty", 0, false}}) {
    SCOPED_TRACE(c.name);
    CountedUnknown unknown;
    AM_MEDIA_TYPE type;
    type.lSampleSize = 4096;
    if (c.formatBytes) {
      type.cbFormat = c.formatBytes;
      type.pbFormat = static_cast<BYTE*>(std::malloc(c.formatBytes));
    }
    if (c.withInterface) type.pUnk = &unknown;
    FreeMediaType(type);
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(type.pUnk, nullptr);
    EXPECT_EQ(type.lSampleSize, 4096u) << "only the contents are freed";
    FreeMediaType(type);  // a second free finds nothing left to free or release
    EXPECT_EQ(unknown.releases, c.withInterface ? 1 : 0);

    // A record of its own, allocated as the devices hand it out: freed with its contents (the
    // sanitizer build sees a leak or a double free).
    auto* owned = static_cast<AM_MEDIA_TYPE*>(std::malloc(sizeof(AM_MEDIA_TYPE)));
    // The record is built in place in malloc memory, so DeleteMediaType can free it the way device
    // records are freed.
    new (owned) AM_MEDIA_TYPE;
    owned->cbFormat = c.formatBytes;
    owned->pbFormat = c.formatBytes ? static_cast<BYTE*>(std::malloc(c.formatBytes)) : nullptr;
    owned->pUnk = c.withInterface ? &unknown : nullptr;
    DeleteMediaType(owned);
    // The count is cumulative: an interface case has one release from FreeMediaType above plus one
    // from this delete, giving 2.
    EXPECT_EQ(unknown.releases, c.withInterface ? 2 : 0);
  }
  DeleteMediaType(nullptr);  // ignored
}

}  // namespace

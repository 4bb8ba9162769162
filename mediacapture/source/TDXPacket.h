#pragma once
// Captured samples and the queue they wait in. A packet is a block of bytes with the description of
// the device it came from and nine doubles, the first of which is its time stamp in milliseconds.
// A packet set is a bounded, locked queue of packet copies: Query takes the oldest, Get the newest;
// each returns the set's own result packet, valid until the next call of the same operation.
#include <cstdint>
#include <vector>

#include "mediacapture/source/TDXDevice.h"
#include "mediacapture/source/TDXLocker.h"
#include "mediacapture/source/TDXSampleQueue.h"

namespace TDXCapture {

class TDXCAPTURE_API TDXMemory {
 public:
  TDXMemory() = default;
  TDXMemory(const TDXMemory& other);
  TDXMemory& operator=(const TDXMemory& other);
  virtual ~TDXMemory();

  // Writes `length` bytes at `offset`, keeping the old bytes before it; the size becomes
  // offset + length. Null data or length 0 changes nothing. Returns the new size.
  std::uint32_t Append(const BYTE* data, std::uint32_t length, std::uint32_t offset);
  BYTE* Bytes() const { return m_data; }
  std::uint32_t Size() const { return m_size; }
  // Zeroes every byte; the size stays.
  void Clear();
  void Free();
  // Writes the low byte of `a` into the first `b` bytes, when 0 < a < b.
  void Erase(std::uint32_t a, std::uint32_t b);
  // Replaces the bytes with a copy of `source`'s; false (and empty) for a null source.
  virtual bool CopyFrom(const TDXMemory* source);

 protected:
  TDXLocker m_lock;

 private:
  BYTE* m_data = nullptr;
  std::uint32_t m_size = 0;
};

class TDXCAPTURE_API TDXPacket : public TDXMemory, public TDXDevice {
 public:
  TDXPacket() = default;
  TDXPacket(const TDXPacket& other);
  TDXPacket& operator=(const TDXPacket& other);
  ~TDXPacket() override;

  using TDXMemory::CopyFrom;
  // Bytes, description and the nine doubles.
  bool CopyFrom(const TDXPacket* source);
  // The description only; bytes and doubles stay.
  bool CopyFrom(const TDXDevice* source);

  // Values[0] is the time stamp in milliseconds; the others are 0 in every packet the library makes.
  double Values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

class TDXCAPTURE_API TDXPacketSet {
 public:
  explicit TDXPacketSet(std::uint32_t maximum = 100);
  // A copy holds copies of the queued packets.
  TDXPacketSet(const TDXPacketSet& other);
  TDXPacketSet& operator=(const TDXPacketSet& other);
  virtual ~TDXPacketSet();

  // Stores a copy at the newest end unless the set is full; returns the count afterwards.
  std::uint32_t Push(const TDXPacket* packet);
  // The oldest packet, taken out of the queue; the previous result again when the queue is empty.
  TDXPacket* Query();
  // The newest packet, taken out of the queue; the previous result again when the queue is empty.
  TDXPacket* Get();
  std::uint32_t Count();
  std::uint32_t GetTheMaxCount();
  void SetTheMaxCount(std::uint32_t maximum);
  void Free();

 private:
  detail::SampleQueue<TDXPacket, &TDXPacket::CopyFrom> m_samples;
};

// A growable byte buffer (the data part of a frame).
class TDXCAPTURE_API TDXBuffer {
 public:
  TDXBuffer(const char* data = nullptr, std::uint32_t length = 0);
  TDXBuffer(const TDXBuffer& other) = default;
  TDXBuffer& operator=(const TDXBuffer& other) = default;
  virtual ~TDXBuffer();

  void append(const char* data, std::uint32_t length);
  char* bytes();
  const char* bytes() const;
  std::int32_t size() const;
  bool empty() const;
  void clear();
  // Removes the first `n` bytes; `n` at or above the size empties the buffer.
  void erase(std::int32_t n);

 private:
  std::vector<char> m_bytes;
};

}  // namespace TDXCapture

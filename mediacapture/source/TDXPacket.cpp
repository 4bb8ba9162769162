/*
 * Implements the locked byte block, the packet that adds a device description and nine doubles to
 * it, the packet set that forwards every call to a sample queue, and the vector-backed buffer used
 * by frames. Block operations other than the accessors take the block's recursive lock.
 */
#include "mediacapture/source/TDXPacket.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace TDXCapture {

TDXMemory::TDXMemory(const TDXMemory& other) : TDXMemory() { CopyFrom(&other); }

TDXMemory& TDXMemory::operator=(const TDXMemory& other) {
  if (this != &other) CopyFrom(&other);
  return *this;
}

TDXMemory::~TDXMemory() { Free(); }

std::uint32_t TDXMemory::Append(const BYTE* data, std::uint32_t length, std::uint32_t offset) {
  TDXAutoLocker guard(&m_lock);
  if (!data || length == 0) return m_size;
  // Rejects an offset whose end would pass UINT32_MAX, leaving the block as it was.
  if (length > UINT32_MAX - offset) return m_size;
  std::uint32_t newSize = offset + length;
  // The new block is zero-filled, so any gap between the old size and offset reads as zeros; a
  // failed allocation keeps the old bytes.
  BYTE* grown = new (std::nothrow) BYTE[newSize]();
  if (!grown) return m_size;
  // Only the old bytes before offset are kept. For example, with 10 bytes, writing 4 at offset 6
  // gives size 10 with bytes 6 to 9 replaced, while writing 2 at offset 3 gives size 5 and drops
  // bytes 3 to 9.
  if (m_data) std::memcpy(grown, m_data, std::min(m_size, offset));
  std::memcpy(grown + offset, data, length);
  delete[] m_data;
  m_data = grown;
  m_size = newSize;
  return m_size;
}

void TDXMemory::Clear() {
  TDXAutoLocker guard(&m_lock);
  if (m_data) std::memset(m_data, 0, m_size);
}

void TDXMemory::Free() {
  TDXAutoLocker guard(&m_lock);
  delete[] m_data;
  m_data = nullptr;
  m_size = 0;
}

void TDXMemory::Erase(std::uint32_t a, std::uint32_t b) {
  if (a == 0 || b == 0 || a >= b) return;
  TDXAutoLocker guard(&m_lock);
  // b is clamped to the size, so for a = 7 and b = 100 on a 10-byte block, all 10 bytes become 7.
  b = std::min(b, m_size);
  if (m_data) std::memset(m_data, int(a & 0xff), b);
}

bool TDXMemory::CopyFrom(const TDXMemory* source) {
  if (source == this) return true;
  // Freeing before the null check means a null source leaves this block empty; an empty source
  // also leaves it empty and returns true.
  Free();
  if (!source) return false;
  TDXAutoLocker guard(&m_lock);
  // The source lock guards its bytes while they are read; the cast is needed because the source is
  // const.
  TDXAutoLocker sourceGuard(const_cast<TDXLocker*>(&source->m_lock));
  if (source->m_size > 0) {
    m_data = new (std::nothrow) BYTE[source->m_size];
    if (!m_data) return false;
    std::memcpy(m_data, source->m_data, source->m_size);
    m_size = source->m_size;
  }
  return true;
}

TDXPacket::TDXPacket(const TDXPacket& other) : TDXMemory(), TDXDevice() { CopyFrom(&other); }

TDXPacket& TDXPacket::operator=(const TDXPacket& other) {
  if (this != &other) CopyFrom(&other);
  return *this;
}

TDXPacket::~TDXPacket() { Free(); }

bool TDXPacket::CopyFrom(const TDXPacket* source) {
  if (source == this) return true;
  // A failed byte copy returns at once, leaving the description and values as they were.
  if (!TDXMemory::CopyFrom(static_cast<const TDXMemory*>(source))) return false;
  CopyDescription(*source);
  std::copy(std::begin(source->Values), std::end(source->Values), std::begin(Values));
  return true;
}

bool TDXPacket::CopyFrom(const TDXDevice* source) {
  if (!source) return false;
  if (source != this) CopyDescription(*source);
  return true;
}

TDXPacketSet::TDXPacketSet(std::uint32_t maximum) : m_samples(maximum) {}
TDXPacketSet::TDXPacketSet(const TDXPacketSet& other) = default;
TDXPacketSet& TDXPacketSet::operator=(const TDXPacketSet& other) = default;
TDXPacketSet::~TDXPacketSet() = default;

std::uint32_t TDXPacketSet::Push(const TDXPacket* sample) { return m_samples.Push(sample); }
TDXPacket* TDXPacketSet::Query() { return m_samples.Query(); }
TDXPacket* TDXPacketSet::Get() { return m_samples.Get(); }
std::uint32_t TDXPacketSet::Count() { return m_samples.Count(); }
std::uint32_t TDXPacketSet::GetTheMaxCount() { return m_samples.GetTheMaxCount(); }
void TDXPacketSet::SetTheMaxCount(std::uint32_t maximum) { m_samples.SetTheMaxCount(maximum); }
void TDXPacketSet::Free() { m_samples.Free(); }

TDXBuffer::TDXBuffer(const char* data, std::uint32_t length) {
  if (data && length) append(data, length);
}

TDXBuffer::~TDXBuffer() { clear(); }

void TDXBuffer::append(const char* data, std::uint32_t length) {
  if (data && length) m_bytes.insert(m_bytes.end(), data, data + length);
}

// Empty yields null rather than the vector's data, which append treats as nothing to add.
char* TDXBuffer::bytes() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
const char* TDXBuffer::bytes() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
std::int32_t TDXBuffer::size() const { return std::int32_t(m_bytes.size()); }
bool TDXBuffer::empty() const { return size() < 1; }
void TDXBuffer::clear() { m_bytes.clear(); }

void TDXBuffer::erase(std::int32_t n) {
  if (n <= 0) return;
  if (n >= size()) {
    clear();
    return;
  }
  // Drops the front n bytes; for example, erase(4) on 10 bytes keeps the last 6.
  m_bytes.erase(m_bytes.begin(), m_bytes.begin() + n);
}

}  // namespace TDXCapture

#pragma once
// Owning holder of a raw heap block, handed out uncleared (frame buffers are large).
#include <cstdint>
#include <memory>

class TMemory {
public:
    explicit TMemory(std::int32_t size)
        : m_data(new std::uint8_t[size > 0 ? size : 0])
        , m_size(size > 0 ? size : 0)
    {
    }
    virtual ~TMemory() = default;
    TMemory(const TMemory&) = delete;
    TMemory& operator=(const TMemory&) = delete;

    std::uint8_t* Data() { return m_data.get(); }
    const std::uint8_t* Data() const { return m_data.get(); }
    std::int32_t Size() const { return m_size; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::int32_t m_size;
};

/*
 * Keeps four text payloads for the whole process, each written and read whole under one recursive
 * lock. Every setter and getter goes through Set and Get, so a reader sees either the old text or
 * the new one, never a partial one. Get returns a copy, so the caller keeps a stable text after
 * the lock is released. Instance builds the cache on its first call; Init only forces that call.
 */
#include "im/inclass/TRoomStateCache.h"

TRoomStateCache& TRoomStateCache::Instance()
{
    // C++ guarantees that a function-local static is built only once, even when first calls race.
    static TRoomStateCache cache;
    return cache;
}

void TRoomStateCache::Init() { Instance(); }

void TRoomStateCache::Set(std::string& field, std::string text)
{
    RecursiveLockGuard guard(m_lock);
    field = std::move(text);
}

std::string TRoomStateCache::Get(const std::string& field) const
{
    RecursiveLockGuard guard(m_lock);
    return field;
}

void TRoomStateCache::SetSpeakerMessage(std::string text) { Set(m_speakerMessage, std::move(text)); }
void TRoomStateCache::SetBeatMessage(std::string text) { Set(m_beatMessage, std::move(text)); }
void TRoomStateCache::SetFrequencyMessage(std::string text) { Set(m_frequencyMessage, std::move(text)); }
void TRoomStateCache::SetPlayMessage(std::string text) { Set(m_playMessage, std::move(text)); }

std::string TRoomStateCache::GetSpeakerMessage() const { return Get(m_speakerMessage); }
std::string TRoomStateCache::GetBeatMessage() const { return Get(m_beatMessage); }
std::string TRoomStateCache::GetFrequencyMessage() const { return Get(m_frequencyMessage); }
std::string TRoomStateCache::GetPlayMessage() const { return Get(m_playMessage); }

void TRoomStateCache::Reset()
{
    RecursiveLockGuard guard(m_lock);
    m_beatMessage.clear();
    m_frequencyMessage.clear();
    m_playMessage.clear();
    m_speakerMessage.clear();
}

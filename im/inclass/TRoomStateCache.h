#pragma once
// The last speaker-control and metronome payloads this client sent, which a teacher's client hands
// to every participant who joins later (msgtype 51).
//
// Threads: setters and Reset on the UI thread, getters on the XMPP receive thread; each access is
// atomic under the cache's recursive lock. Built on first use, lives until exit.
#include "runtime/RecursiveLock.h"

#include <string>

class TRoomStateCache {
public:
    static TRoomStateCache& Instance();
    // Builds the process-wide cache (four empty texts) when it does not exist yet.
    static void Init();

    void SetSpeakerMessage(std::string text);
    void SetBeatMessage(std::string text);      // "5002"
    void SetFrequencyMessage(std::string text); // "5003"
    void SetPlayMessage(std::string text);      // "5000" or "5001"

    std::string GetSpeakerMessage() const;
    std::string GetBeatMessage() const;
    std::string GetFrequencyMessage() const;
    std::string GetPlayMessage() const;

    // Empties all four (the live-room tool bar, when it closes).
    void Reset();

    TRoomStateCache() = default;
    TRoomStateCache(const TRoomStateCache&) = delete;
    TRoomStateCache& operator=(const TRoomStateCache&) = delete;

private:
    void Set(std::string& field, std::string text);
    std::string Get(const std::string& field) const;

    mutable RecursiveLock m_lock;
    std::string m_beatMessage;
    std::string m_frequencyMessage;
    std::string m_playMessage;
    std::string m_speakerMessage;
};

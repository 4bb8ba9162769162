#pragma once
// The observer of a lesson room: the lesson stack's "observer" account on a BarePeer in the room,
// writing each live room body with its sender's real bare JID as one JSON line
// ({"from": "teacher@localhost", "nick": "...", "body": "..."}) to a file, so a test judges who sent
// what by the server's word, not by a nick or a field of the body.
#include "tests/support/Stack.h"
#include "tests/xmpp/BarePeer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RoomObserver {
public:
    RoomObserver(const melno::test::LessonStack& stack, std::filesystem::path output);
    // Connects and joins `room` (bounded); false on failure.
    bool Join(const std::string& room, std::chrono::milliseconds bound);
    // The lines written so far.
    std::vector<std::string> Lines() const;

private:
    void Write(const std::string& nick, const std::string& body);

    std::filesystem::path m_output;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::unique_ptr<BarePeer> m_peer;
};

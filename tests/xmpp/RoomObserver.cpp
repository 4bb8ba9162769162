/*
 * Runs the lesson stack's "observer" account as a BarePeer. Each room body the peer reports
 * becomes one JSON line naming the sender's real JID, its nick and the body. The line is kept in
 * memory and appended to the output file. Join must succeed before any body can arrive.
 */
#include "tests/xmpp/RoomObserver.h"

#include <fstream>

RoomObserver::RoomObserver(const melno::test::LessonStack& stack, std::filesystem::path output)
    : m_output(std::move(output))
{
    BarePeerOptions options;
    options.port = stack.XmppPort();
    options.domain = stack.Domain();
    options.user = "observer";
    options.password = stack.Password("observer");
    options.caFile = stack.CaFile().string();
    m_peer = std::make_unique<BarePeer>(options);
    m_peer->SetOnRoomBody([this](const std::string& nick, const std::string& body) { Write(nick, body); });
}

bool RoomObserver::Join(const std::string& room, std::chrono::milliseconds bound)
{
    // Join is tried only after Connect succeeds, and each step gets the full bound, so the whole
    // call can take up to twice `bound`.
    return m_peer->Connect(bound) && m_peer->Join(room, bound);
}

void RoomObserver::Write(const std::string& nick, const std::string& body)
{
    std::string line = "{\"from\": " + melno::test::JsonString(m_peer->RealJidOf(nick)) + ", \"nick\": " + melno::test::JsonString(nick) +
                       ", \"body\": " + melno::test::JsonString(body) + "}";
    // Write runs from the peer's callback while Lines may be read from a test thread; one lock
    // covers both the vector and the file append, so the two hold the same lines in the same
    // order.
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
    std::ofstream(m_output, std::ios::app) << line << "\n";
}

std::vector<std::string> RoomObserver::Lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

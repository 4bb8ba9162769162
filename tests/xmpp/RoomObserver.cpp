#include "tests/xmpp/RoomObserver.h"

#include <cstdio>
#include <fstream>

std::string JsonQuoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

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
    return m_peer->Connect(bound) && m_peer->Join(room, bound);
}

void RoomObserver::Write(const std::string& nick, const std::string& body)
{
    std::string line = "{\"from\": " + JsonQuoted(m_peer->RealJidOf(nick)) + ", \"nick\": " + JsonQuoted(nick) +
                       ", \"body\": " + JsonQuoted(body) + "}";
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
    std::ofstream(m_output, std::ios::app) << line << "\n";
}

std::vector<std::string> RoomObserver::Lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

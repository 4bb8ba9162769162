// Room message delivery: our client (commands queued into its receive thread) against plain gloox
// clients that send from their own thread. Prints the median delivery latency and the throughput
// of each, and our figures as ratios to the reference's.
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/MessageBody.h"
#include "tests/support/Stack.h"
#include "tests/xmpp/BarePeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The size of Tally's vectors and the valid index range. Each run sends exactly this many messages
// and waits for all of them.
constexpr int kMessages = 2000;
// The message type both sides send. Receivers count only bodies of this type, so other room
// traffic never reaches the tally.
constexpr unsigned char kType = 34;

// A steady_clock reading. Sender and receiver share this process, so a receive time minus a send
// time is a real delay.
long long NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Payload "index:sent-ns"; the receiver notes when each index arrived.
struct Tally {
    // Guards every field: Note runs on the receiving client's thread while the main thread polls
    // Count.
    std::mutex mutex;
    std::vector<long long> sent = std::vector<long long>(kMessages, 0);
    std::vector<long long> received = std::vector<long long>(kMessages, 0);
    int count = 0;

    // Parses "index:sent-ns". atoi stops at the colon, so "7:12345" gives index 7 with send time
    // 12345. Only the first arrival of an index is recorded, so a duplicate neither moves its time
    // nor counts twice.
    void Note(const std::string& payload)
    {
        const long long now = NowNs();
        const auto colon = payload.find(':');
        if (colon == std::string::npos)
            return;
        const int index = std::atoi(payload.c_str());
        // Out-of-range indices are dropped, which keeps the vector accesses below in bounds.
        if (index < 0 || index >= kMessages)
            return;
        std::lock_guard lock(mutex);
        if (received[index] == 0) {
            sent[index] = std::atoll(payload.c_str() + colon + 1);
            received[index] = now;
            ++count;
        }
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

struct Figures {
    double medianMs = 0;
    double perSecond = 0;
};

// Called only after all kMessages have arrived, so every slot holds a pair. Latency is (received -
// sent) / 1e6 in ms. Throughput is kMessages over the seconds from startNs to the last arrival:
// 2000 messages finishing 0.5 s after start give 4000 msg/s.
Figures Measure(Tally& tally, long long startNs)
{
    std::lock_guard lock(tally.mutex);
    std::vector<double> latencies;
    long long last = 0;
    for (int i = 0; i < kMessages; ++i) {
        latencies.push_back((tally.received[i] - tally.sent[i]) / 1e6);
        last = std::max(last, tally.received[i]);
    }
    // Puts element 1000 in sorted position without a full sort. With an even count this is the
    // upper middle value, not an average.
    std::nth_element(latencies.begin(), latencies.begin() + kMessages / 2, latencies.end());
    return { latencies[kMessages / 2], kMessages / ((last - startNs) / 1e9) };
}

std::string Payload(int index) { return std::to_string(index) + ":" + std::to_string(NowNs()); }

// Uses the bsender and breceiver accounts. The receiver decodes with CXMPPClient::ParseBody, so
// both clients parse the payload the same way. Any join failure or timeout ends the whole process.
Figures RunBare(melno::test::Prosody& server, const std::string& room)
{
    auto options = [&](const char* user) {
        return BarePeerOptions { .port = server.Port(), .domain = server.Domain(), .user = user,
                                 .password = server.Password(user), .caFile = server.CaFile().string() };
    };
    BarePeer sender(options("bsender")), receiver(options("breceiver"));
    Tally tally;
    receiver.SetOnRoomBody([&](const std::string&, const std::string& body) {
        std::string msg;
        unsigned char type = 0;
        if (CXMPPClient::ParseBody(body, msg, type) && type == kType)
            tally.Note(msg);
    });
    // Short-circuits: each connect or join runs only if the one before it succeeded.
    if (!sender.Connect(10s) || !receiver.Connect(10s) || !sender.Join(room, 10s) || !receiver.Join(room, 10s)) {
        std::fprintf(stderr, "bare clients could not join\n");
        std::exit(1);
    }
    const long long start = NowNs();
    sender.SendBurst(kMessages, [](int i) { return WriteMessageBody(Payload(i), kType); });
    // Polls every 1 ms for up to 120 s.
    if (!melno::test::WaitUntil([&] { return tally.Count() == kMessages; }, 120s, 1ms)) {
        std::fprintf(stderr, "bare: %d of %d messages arrived\n", tally.Count(), kMessages);
        std::exit(1);
    }
    return Measure(tally, start);
}

// Holds a reference to the tally, so it must be unregistered before that tally goes out of scope,
// as RunOurs does.
class TallyHandler : public IMMessageEventHandler {
public:
    explicit TallyHandler(Tally& tally)
        : m_tally(tally)
    {
    }
    void OnMessage(std::string msg, const ImMessageOrigin&) override { m_tally.Note(msg); }

private:
    Tally& m_tally;
};

// Logs in the sender and receiver accounts and waits until both report state 2. It then joins both
// to the room and waits until each sees two members before sending.
Figures RunOurs(melno::test::Prosody& server, const std::string& room)
{
    XmppSettings settings;
    settings.server = server.Host();
    settings.port = server.Port();
    settings.caFile = server.CaFile().string();
    CXMPPClient sender, receiver;
    sender.SetSettings(settings);
    receiver.SetSettings(settings);
    Tally tally;
    TallyHandler handler(tally);
    // Registered before login, so no message of kType can arrive before it is counted.
    receiver.RegisterHandler(&handler, kType, 0);
    auto members = [&](CXMPPClient& client) {
        std::vector<TRoomMember> out;
        return client.GetRoomMembers(room, out);
    };
    if (!sender.Login(5222, "sender", server.Password("sender"), server.Domain())
        || !receiver.Login(5222, "receiver", server.Password("receiver"), server.Domain())
        || !melno::test::WaitUntil([&] { return sender.State() == 2 && receiver.State() == 2; }, 10s)) {
        std::fprintf(stderr, "our clients could not log in\n");
        std::exit(1);
    }
    sender.JoinRoom(room);
    receiver.JoinRoom(room);
    if (!melno::test::WaitUntil([&] { return members(sender) == 2 && members(receiver) == 2; }, 10s)) {
        std::fprintf(stderr, "our clients could not join\n");
        std::exit(1);
    }
    // The start is taken before the send loop, so throughput includes the time spent queueing the
    // commands.
    const long long start = NowNs();
    for (int i = 0; i < kMessages; ++i)
        sender.SendRoomMessage(kType, room, Payload(i));
    const bool arrived = melno::test::WaitUntil([&] { return tally.Count() == kMessages; }, 120s, 1ms);
    // Unregistered before the failure check, so neither std::exit nor the return leaves the
    // stack-held handler registered.
    receiver.UnregisterHandler(&handler, kType);
    if (!arrived) {
        std::fprintf(stderr, "ours: %d of %d messages arrived\n", tally.Count(), kMessages);
        std::exit(1);
    }
    return Measure(tally, start);
}

// Takes the median of each field on its own through a pointer-to-member. Latency and throughput
// may therefore come from different rounds. With 4 rounds this picks sorted index 2.
Figures MedianOf(std::vector<Figures> rounds)
{
    auto median = [&](auto field) {
        std::vector<double> values;
        for (const Figures& figures : rounds)
            values.push_back(figures.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return { median(&Figures::medianMs), median(&Figures::perSecond) };
}

} // namespace

int main()
{
    // MELNO_HOME points at a temporary folder, and its DB directory exists before any client is
    // created there.
    melno::test::TempDir home("melno-xmpp-bench");
    ::setenv("MELNO_HOME", home.Path().c_str(), 1);
    std::filesystem::create_directories(home.Path() / "DB");
    // Four accounts, so the two sides never share a login.
    melno::test::Prosody server(melno::test::ProsodyOptions {
        .users = { { "sender", "sender-pw" }, { "receiver", "receiver-pw" }, { "bsender", "bsender-pw" },
                   { "breceiver", "breceiver-pw" } } });

    // Rounds alternate, so a busy machine weighs on both alike; each figure is the median of its rounds.
    constexpr int kRounds = 4;
    std::vector<Figures> bareRounds, ourRounds;
    for (int round = 0; round < kRounds; ++round) {
        // Which goes first alternates too.
        if (round % 2 == 0) {
            // Each round and side gets its own room name, so no run sees an earlier run's room.
            bareRounds.push_back(RunBare(server, "bare" + std::to_string(round)));
            ourRounds.push_back(RunOurs(server, "ours" + std::to_string(round)));
        } else {
            ourRounds.push_back(RunOurs(server, "ours" + std::to_string(round)));
            bareRounds.push_back(RunBare(server, "bare" + std::to_string(round)));
        }
        std::printf("round %d: bare %.2f ms %.0f msg/s, ours %.2f ms %.0f msg/s\n", round, bareRounds.back().medianMs,
                    bareRounds.back().perSecond, ourRounds.back().medianMs, ourRounds.back().perSecond);
    }
    const Figures bare = MedianOf(bareRounds);
    const Figures ours = MedianOf(ourRounds);
    std::printf("%d room messages, one sender, one receiver, loopback prosody with TLS, median of %d rounds\n",
                kMessages, kRounds);
    std::printf("bare gloox : median latency %8.2f ms, throughput %8.0f msg/s\n", bare.medianMs, bare.perSecond);
    std::printf("our client : median latency %8.2f ms, throughput %8.0f msg/s\n", ours.medianMs, ours.perSecond);
    // A latency ratio below 1 and a throughput ratio above 1 both mean ours did better.
    std::printf("ratio (ours / bare): latency %.2f, throughput %.2f (target >= 0.9)\n", ours.medianMs / bare.medianMs,
                ours.perSecond / bare.perSecond);
    return 0;
}

// The client's connection: login, logout, the receive thread and its command queue, the
// connection callbacks and the notify messages.
#include "im/xmpp/CXMPPClient.h"

#include "im/xmpp/BroltClientGloox.h"
#include "im/xmpp/ImPoster.h"
#include "im/xmpp/MessageBody.h"
#include "im/xmpp/MUCInvita.h"
#include "im/xmpp/TChatRoom.h"
#include "im/xmpp/XmppConnection.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "services/storage/StoragePaths.h"
#include "services/storage/TRoomSession.h"

#include <gloox/message.h>
#include <gloox/messagesession.h>
#include <gloox/rostermanager.h>
#include <gloox/tlsdefault.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

constexpr const char* kTag = "xmpp";
constexpr std::chrono::milliseconds kConnectTimeout { 10000 };
constexpr std::chrono::milliseconds kJoinBound { 5000 };
constexpr int kReceiveSliceUs = 200000; // a Wake cuts a slice short

} // namespace

// One login: its gloox client, the commands queued for its receive thread, and that thread.
// Shared by the client and the thread, so a thread that outlives its join bound still owns what it
// uses; whoever lets go last deletes the rooms left to it, then the gloox client.
struct CXMPPClient::LoginContext {
    ~LoginContext()
    {
        for (auto& room : orphanRooms)
            room->DeleteRoom();
        orphanRooms.clear();
        client.reset();
        invitations.reset();
    }

    std::unique_ptr<BroltClientGloox> client;
    std::unique_ptr<MUCInvita> invitations;
    XmppConnection* connection = nullptr; // owned by the client

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Command> commands; // under mutex
    bool accepting = false;       // under mutex: the receive thread will run queued commands
    bool connectDone = false;     // under mutex
    bool connected = false;       // under mutex
    std::atomic<bool> stop { false };
    std::atomic<std::thread::id> threadId {};
    std::recursive_mutex glooxLock; // gloox calls off the receive thread, while none runs
    std::thread thread;
    std::vector<std::shared_ptr<TChatRoom>> orphanRooms;
    // Receive thread only: commands that run once their time has come.
    std::multimap<std::chrono::steady_clock::time_point, Command> timed;
};

namespace {

// Queues the command for the login's receive thread while it accepts commands, or runs it at once
// under the gloox lock when none does.
bool QueueOrRunNow(CXMPPClient::LoginContext& context, std::function<void(BroltClientGloox&)> command)
{
    {
        std::lock_guard lock(context.mutex);
        if (context.accepting) {
            // One wake per batch: the loop takes the whole queue when it wakes.
            const bool wake = context.commands.empty();
            context.commands.push_back(std::move(command));
            if (wake)
                context.connection->Wake();
            return true;
        }
    }
    std::lock_guard gloox(context.glooxLock);
    command(*context.client);
    return true;
}

// Runs the commands taken from the queue in order; one that throws is logged and the rest still run.
void RunCommands(std::deque<std::function<void(BroltClientGloox&)>>& commands, BroltClientGloox& client)
{
    for (auto& command : commands) {
        try {
            command(client);
        } catch (const std::exception& error) {
            LOG_ERROR(kTag, "command: %s", error.what());
        }
    }
}

// Receive thread: takes the timed commands whose time has come and runs them in time order.
void RunDueCommands(CXMPPClient::LoginContext& context, BroltClientGloox& client)
{
    std::deque<std::function<void(BroltClientGloox&)>> due;
    const auto now = std::chrono::steady_clock::now();
    while (!context.timed.empty() && context.timed.begin()->first <= now) {
        due.push_back(std::move(context.timed.begin()->second));
        context.timed.erase(context.timed.begin());
    }
    RunCommands(due, client);
}

} // namespace

std::optional<std::string> UserNameFault(const std::string& user)
{
    if (user.empty())
        return std::string("is empty");
    for (const char c : user) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return std::string("holds a control character");
        if (c == '/' || c == '\\' || c == '@')
            return std::string("holds '") + c + "'";
    }
    if (user.find("..") != std::string::npos)
        return std::string("holds \"..\"");
    return std::nullopt;
}

CXMPPClient& CXMPPClient::Instance()
{
    // What the client uses while it shuts down is made first, so that it is destroyed after the
    // client at exit; the client's destructor stops and joins its receive thread.
    static CXMPPClient& client = [] () -> CXMPPClient& {
        WindowRegistry::Instance();
        TRoomSession::Instance();
        static CXMPPClient instance;
        return instance;
    }();
    return client;
}

CXMPPClient::CXMPPClient() = default;

CXMPPClient::~CXMPPClient()
{
    Logout();
    StopReceiveThread();
    ClearRooms();
    std::shared_ptr<LoginContext> context;
    {
        RecursiveLockGuard guard(m_clientLock);
        context = std::move(m_context);
    }
    context.reset();
    m_chatDb.Close();
}

void CXMPPClient::SetSettings(const XmppSettings& settings)
{
    RecursiveLockGuard guard(m_clientLock);
    m_settingsOverride = settings;
}

XmppSettings CXMPPClient::GetSettings()
{
    RecursiveLockGuard guard(m_clientLock);
    return m_settingsOverride;
}

void CXMPPClient::SetNotifyWindow(HWND window, UINT message)
{
    m_notifyMessage = message;
    m_notifyWindow = window;
}

void CXMPPClient::SetOwnDisplayName(const std::string& name)
{
    RecursiveLockGuard guard(m_recentLock);
    m_ownDisplayName = name;
}

std::shared_ptr<CXMPPClient::LoginContext> CXMPPClient::Context()
{
    RecursiveLockGuard guard(m_clientLock);
    return m_context;
}

BroltClientGloox* CXMPPClient::CallbackClient()
{
    auto context = Context();
    return context ? context->client.get() : nullptr;
}

bool CXMPPClient::RunWithClient(Command command)
{
    const auto context = Context();
    if (!context || !context->client)
        return false;
    if (context->threadId.load() == std::this_thread::get_id()) {
        command(*context->client);
        return true;
    }
    return QueueOrRunNow(*context, std::move(command));
}

bool CXMPPClient::RunLater(Command command)
{
    const auto context = Context();
    if (!context || !context->client)
        return false;
    return QueueOrRunNow(*context, std::move(command));
}

void CXMPPClient::RunAfter(std::chrono::milliseconds delay, Command command)
{
    const auto context = Context();
    if (!context || context->threadId.load() != std::this_thread::get_id())
        return;
    context->timed.emplace(std::chrono::steady_clock::now() + delay, std::move(command));
}

template <class R>
std::optional<R> CXMPPClient::Query(std::function<R(BroltClientGloox&)> query)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<R> value;
    };
    auto answer = std::make_shared<Answer>();
    const bool queued = RunWithClient([answer, query = std::move(query)](BroltClientGloox& client) {
        R value = query(client);
        std::lock_guard lock(answer->mutex);
        answer->value = std::move(value);
        answer->ready.notify_all();
    });
    if (!queued)
        return std::nullopt;
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait_for(lock, kQueryBound, [&] { return answer->value.has_value(); }))
        LOG_WARN(kTag, "no answer from the receive thread within %d ms", static_cast<int>(kQueryBound.count()));
    return answer->value;
}

template std::optional<int> CXMPPClient::Query<int>(std::function<int(BroltClientGloox&)>);
template std::optional<std::optional<std::string>>
    CXMPPClient::Query<std::optional<std::string>>(std::function<std::optional<std::string>(BroltClientGloox&)>);

bool CXMPPClient::Login(int port, std::string user, std::string password, std::string server)
{
    if (const auto fault = UserNameFault(user)) {
        LOG_ERROR(kTag, "login refused: the user name %s", fault->c_str());
        Logout();
        return false;
    }
    Logout();
    StopReceiveThread();
    ClearRooms();

    // The old login's gloox client goes first, outside the client lock: gloox takes its own locks,
    // which the receive thread holds when it calls back into this object.
    std::shared_ptr<LoginContext> old;
    XmppSettings settings;
    {
        RecursiveLockGuard guard(m_clientLock);
        old = std::move(m_context);
        ScopeToLogin(user);
        m_settings = m_settingsOverride.Resolve(server, port);
        settings = m_settings;
        m_ownUser = user;
        m_state = 1;
    }
    old.reset();

    // Made and set up before the receive thread exists; published under the lock.
    auto context = std::make_shared<LoginContext>();
    context->client = std::make_unique<BroltClientGloox>(user + "@" + settings.domain + "/PC", password, settings.port);
    BroltClientGloox& client = *context->client;
    context->connection = new XmppConnection(&client, client.logInstance(), settings.server, settings.port,
                                             kConnectTimeout);
    client.setConnectionImpl(context->connection);
    client.setTls(settings.AllowsPlain() ? gloox::TLSOptional : gloox::TLSRequired);
    // gloox's own TLS set-up never hands the CA list to GnuTLS: make it here. The system store is
    // trusted too.
    auto* tls = new gloox::TLSDefault(&client, settings.domain, gloox::TLSDefault::VerifyingClient);
    tls->init();
    tls->setCACerts({ settings.caFile });
    client.setEncryptionImpl(tls); // owned by the client
    // PLAIN would show the password on an unencrypted stream: it is allowed once TLS is up.
    client.setSASLMechanisms(gloox::SaslMechAll & ~gloox::SaslMechPlain);
    client.registerConnectionListener(this);
    client.registerMessageSessionHandler(this, gloox::Message::Chat | gloox::Message::Normal | gloox::Message::Groupchat
                                                   | gloox::Message::Headline);
    client.logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, this);
    client.rosterManager()->registerRosterListener(this, true);
    context->invitations = std::make_unique<MUCInvita>(&client);
    client.registerMUCInvitationHandler(context->invitations.get());
    client.CleanupEvent().Add(this, &CXMPPClient::OnClientCleanup);
    context->accepting = true;
    {
        RecursiveLockGuard guard(m_clientLock);
        m_context = context;
    }

    context->thread = std::thread([this, context] { ReceiveLoop(context); });

    bool connected = false;
    {
        std::unique_lock lock(context->mutex);
        context->changed.wait_for(lock, kConnectTimeout + std::chrono::seconds(2),
                                  [&] { return context->connectDone; });
        connected = context->connected;
    }
    if (!connected) {
        LOG_WARN(kTag, "cannot connect to %s:%d", settings.server.c_str(), settings.port);
        StopReceiveThread();
        {
            RecursiveLockGuard guard(m_clientLock);
            if (m_context == context)
                m_context.reset();
            m_state = 0;
        }
        context.reset();
        return false;
    }

    RecursiveLockGuard guard(m_clientLock);
    m_chatDb.Close();
    if (const auto path = ChatDatabasePath(user))
        m_chatDb.Open(path->string());
    return true;
}

void CXMPPClient::Logout()
{
    {
        RecursiveLockGuard guard(m_clientLock);
        m_state = 0;
    }
    RunWithClient([this](BroltClientGloox& client) {
        client.disconnect();
        client.removeConnectionListener(this);
        client.rosterManager()->removeRosterListener();
        client.logInstance().removeLogHandler(this);
    });
    ClearSessionsAndFriends();
    // No receive thread outlives the login: at exit it would still be in gloox while the libraries'
    // globals go.
    StopReceiveThread();
}

void CXMPPClient::StopReceiveThread()
{
    std::shared_ptr<LoginContext> context = Context();
    if (!context || !context->thread.joinable())
        return;
    context->stop = true;
    if (context->threadId.load() == std::this_thread::get_id())
        return; // called from a callback: the loop ends when it returns, and the next stop joins it
    {
        std::lock_guard lock(context->mutex);
        context->connection->Wake();
    }
    bool ended = false;
    {
        std::unique_lock lock(context->mutex);
        ended = context->changed.wait_for(lock, kJoinBound, [&] { return !context->accepting; });
    }
    if (ended) {
        context->thread.join();
        return;
    }
    // The thread keeps its context alive; hand it the rooms, whose gloox rooms it may still use.
    LOG_ERROR(kTag, "the receive thread did not end within %d ms; it is left to end alone",
              static_cast<int>(kJoinBound.count()));
    context->thread.detach();
    RecursiveLockGuard guard(m_clientLock);
    for (auto& [name, record] : m_rooms)
        context->orphanRooms.push_back(record);
    m_rooms.clear();
    if (m_context == context)
        m_context.reset();
}

void CXMPPClient::ReceiveLoop(std::shared_ptr<LoginContext> context)
{
    context->threadId = std::this_thread::get_id();
    // Named, so that a look at the process (ps, a debugger, the tests) tells it from the others.
    pthread_setname_np(pthread_self(), "xmpp-receive");
    BroltClientGloox& client = *context->client;
    bool connected = false;
    try {
        connected = client.connect(false);
    } catch (const std::exception& error) {
        LOG_ERROR(kTag, "connect: %s", error.what());
    }
    {
        std::lock_guard lock(context->mutex);
        context->connectDone = true;
        context->connected = connected;
        context->changed.notify_all();
    }

    while (connected && !context->stop) {
        std::deque<Command> commands;
        {
            std::lock_guard lock(context->mutex);
            commands.swap(context->commands);
        }
        RunCommands(commands, client);
        RunDueCommands(*context, client);
        if (context->stop)
            break;
        gloox::ConnectionError error = gloox::ConnNoError;
        try {
            error = client.recv(kReceiveSliceUs);
        } catch (const std::exception& e) {
            LOG_ERROR(kTag, "receive: %s", e.what());
            error = gloox::ConnIoError;
        }
        if (error != gloox::ConnNoError)
            break;
    }

    // From here on, callers run their commands themselves under the gloox lock; the ones already
    // queued run now, so a waiting lookup gets its answer.
    std::lock_guard gloox(context->glooxLock);
    std::deque<Command> commands;
    {
        std::lock_guard lock(context->mutex);
        context->accepting = false;
        commands.swap(context->commands);
    }
    RunCommands(commands, client);
    context->threadId = std::thread::id();
    std::lock_guard lock(context->mutex);
    context->changed.notify_all();
}

bool CXMPPClient::IsLoggedIn()
{
    RecursiveLockGuard guard(m_clientLock);
    return m_state == 1 || m_state == 2;
}

int CXMPPClient::State() { return m_state; }

std::string CXMPPClient::GetDomain()
{
    RecursiveLockGuard guard(m_clientLock);
    return m_settings.domain;
}

std::string CXMPPClient::GetOwnJid()
{
    RecursiveLockGuard guard(m_clientLock);
    return m_context ? m_ownUser : std::string();
}

void CXMPPClient::PostNotify(int code, int lParam)
{
    const HWND window = m_notifyWindow;
    if (window)
        ImPostMessage(window, m_notifyMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(lParam));
}

void CXMPPClient::ClearSessionsAndFriends()
{
    RecursiveLockGuard guard(m_clientLock);
    RecursiveLockGuard friends(m_friendsLock);
    m_sessions.clear();
    m_friends.clear();
}

void CXMPPClient::ClearRooms()
{
    std::map<std::string, std::shared_ptr<TChatRoom>> rooms;
    {
        RecursiveLockGuard guard(m_clientLock);
        rooms.swap(m_rooms);
    }
    for (auto& [name, record] : rooms)
        DisposeRoom(record);
}

// Recent chats, subscription requests and unread room counts belong to the user who logged in.
void CXMPPClient::ScopeToLogin(const std::string& user)
{
    if (user == m_lastLoginUser)
        return;
    m_lastLoginUser = user;
    m_unreadRooms.clear();
    RecursiveLockGuard recent(m_recentLock);
    m_recentChats.clear();
    m_systemMessages.clear();
    m_requestCount = 0;
}

// ---- Connection callbacks (receive thread) ----

void CXMPPClient::onConnect()
{
    // Only a login still under way becomes connected: after a Logout the state stays 0, so the
    // disconnect that follows reports nothing.
    int connecting = 1;
    if (!m_state.compare_exchange_strong(connecting, 2))
        return;
    const HWND panel = WindowRegistry::Instance().Find(kChatPanelWindowName);
    if (panel)
        ImPostMessage(panel, WM_XMPP_CONNECTED, 0, 0);
}

void CXMPPClient::onDisconnect(gloox::ConnectionError error)
{
    RecursiveLockGuard guard(m_clientLock);
    // A login that fails before its session (a wrong password, a refused certificate) is reported
    // like a lost connection, and the client is logged out, so a later login is not skipped.
    if (m_state != 1 && m_state != 2)
        return;
    m_state = 0;
    ClearSessionsAndFriends();
    LOG_WARN(kTag, "disconnected, gloox error %d", static_cast<int>(error));
    PostNotify(static_cast<int>(XmppNotifyCode::Disconnected), static_cast<int>(error));
}

bool CXMPPClient::onTLSConnect(const gloox::CertInfo& info)
{
    if (info.status == gloox::CertOk) {
        if (BroltClientGloox* client = CallbackClient())
            client->setSASLMechanisms(gloox::SaslMechAll);
        return true;
    }
    LOG_ERROR(kTag, "server certificate refused (status %d, issuer %s)", info.status, info.issuer.c_str());
    return false;
}

void CXMPPClient::handleLog(gloox::LogLevel, gloox::LogArea, const std::string&)
{
    // gloox's lines carry the authentication exchange: they are not written anywhere.
}

void CXMPPClient::handleDiscoItems(const gloox::JID&, const gloox::Disco::Items& items, int)
{
    RecursiveLockGuard guard(m_clientLock);
    m_roomItems.clear();
    for (const gloox::Disco::Item* item : items.items())
        m_roomItems.push_back(item->name());
}

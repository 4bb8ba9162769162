/*
 * Turns the records that the lesson's peers leave behind into plain structs for the tests: nginx
 * access-log lines, prosody info lines, the observer's JSON transcript lines, the web host's JSON
 * request lines, and raw 16-bit sound. Each reader parses its whole input on every call and keeps
 * no state between calls. Lines that do not fit the expected shape are skipped rather than
 * reported. The results go on to the matching helpers: InOrder checks room bodies, FormField reads
 * request queries and bodies, and ToneFrequency measures recorded sound.
 */
#include "tests/lesson/LessonRecords.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace melno::test {

namespace {

bool ParseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, &value, &errors);
}

std::string Base64Decode(const std::string& text)
{
    // Characters outside the alphabet, such as '=' padding and line breaks, are skipped. Each kept
    // character adds 6 bits, and a byte is emitted as soon as 8 are pending, so every four
    // characters yield three bytes.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

std::vector<StreamSession> StreamSessions(const std::filesystem::path& accessLog)
{
    std::vector<StreamSession> sessions;
    std::istringstream lines(ReadTextFile(accessLog));
    for (std::string line; std::getline(lines, line);) {
        // A line needs both the "] " after its time and a quoted tcUrl, or it is skipped. The
        // command, app and name are the words between those two marks.
        const auto timeEnd = line.find("] ");
        const auto quote = line.find('"');
        const auto quoteEnd = quote == std::string::npos ? std::string::npos : line.find('"', quote + 1);
        if (timeEnd == std::string::npos || quoteEnd == std::string::npos)
            continue;
        StreamSession session;
        session.address = line.substr(0, line.find(' '));
        std::istringstream words(line.substr(timeEnd + 2, quote - timeEnd - 2));
        words >> session.command >> session.app >> session.name;
        session.tcUrl = line.substr(quote + 1, quoteEnd - quote - 1);
        sessions.push_back(session);
    }
    return sessions;
}

std::vector<XmppSession> XmppSessions(const std::filesystem::path& prosodyLog)
{
    // Lines: "<date> <time> <session>\t<level>\t<text>"; a session's lines share its name.
    std::set<std::string> encrypted;
    std::vector<XmppSession> sessions;
    std::istringstream lines(ReadTextFile(prosodyLog));
    for (std::string line; std::getline(lines, line);) {
        const auto level = line.find("\tinfo\t");
        if (level == std::string::npos)
            continue;
        const std::string head = line.substr(0, level);
        const auto nameStart = head.find_last_of(' ');
        // The session name is the last space-separated word before the level, or the whole head
        // when it holds no space.
        std::string name = head.substr(nameStart == std::string::npos ? 0 : nameStart + 1);
        const std::string text = line.substr(level + 6);
        if (text.find("Stream encrypted") != std::string::npos)
            encrypted.insert(name);
        const std::string authenticated = "Authenticated as ";
        const auto at = text.find(authenticated);
        if (at != std::string::npos) {
            std::string jid = text.substr(at + authenticated.size());
            // The trailing carriage returns and spaces are dropped so that the JID compares equal
            // to a bare string.
            while (!jid.empty() && (jid.back() == '\r' || jid.back() == ' '))
                jid.pop_back();
            sessions.push_back({name, jid, encrypted.count(name) > 0});
        }
    }
    return sessions;
}

std::vector<RoomBody> RoomBodies(const std::vector<std::string>& transcriptLines)
{
    std::vector<RoomBody> bodies;
    for (const std::string& line : transcriptLines) {
        Json::Value row;
        if (!ParseJson(line, row) || !row.isObject())
            continue;
        RoomBody body;
        body.from = row["from"].asString();
        body.text = row["body"].asString();
        if (ParseJson(body.text, body.json) && body.json.isObject()) {
            // A msgtype given as a string goes through atoi, so a non-numeric string gives 0, not
            // -1.
            if (body.json["msgtype"].isInt())
                body.msgtype = body.json["msgtype"].asInt();
            else if (body.json["msgtype"].isString())
                body.msgtype = std::atoi(body.json["msgtype"].asCString());
        } else {
            // The body is reset because a failed or non-object parse may leave a partial value,
            // and RoomBody promises null here.
            body.json = Json::Value();
        }
        bodies.push_back(std::move(body));
    }
    return bodies;
}

bool InOrder(const std::vector<RoomBody>& bodies, const std::vector<BodyStep>& steps, std::string* missing)
{
    // The matching is greedy: each step takes the earliest match after the previous step's match,
    // which finds an ordered match whenever one exists. For example, bodies [A, B, A] with steps
    // [A, A] match at indexes 0 and 2.
    std::size_t at = 0;
    for (const BodyStep& step : steps) {
        while (at < bodies.size() && !step.matches(bodies[at]))
            ++at;
        if (at == bodies.size()) {
            if (missing)
                *missing = step.name;
            return false;
        }
        ++at;
    }
    return true;
}

std::vector<WebRequest> WebRequests(const LessonStack& stack)
{
    std::vector<WebRequest> requests;
    std::istringstream lines(ReadTextFile(stack.Dir() / "web" / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        Json::Value entry;
        if (!ParseJson(line, entry) || !entry.isObject())
            continue;
        WebRequest request;
        request.index = entry["index"].asInt();
        request.method = entry["method"].asString();
        request.path = entry["path"].asString();
        request.query = entry["query"].asString();
        for (const Json::Value& header : entry["headers"])
            if (header.isArray() && header.size() == 2 && header[0].isString() && header[1].isString()) {
                std::string name = header[0].asString();
                // Header names are compared case-insensitively. If several Host headers are
                // present, the last one wins.
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                if (name == "host")
                    request.host = header[1].asString();
            }
        request.body = Base64Decode(entry["body_base64"].asString());
        requests.push_back(std::move(request));
    }
    return requests;
}

std::string FormField(const std::string& form, const std::string& name)
{
    std::istringstream fields(form);
    for (std::string field; std::getline(fields, field, '&');) {
        const auto equals = field.find('=');
        // Only the first field with exactly this name counts, and names themselves are not
        // percent-decoded.
        if (equals == std::string::npos || field.substr(0, equals) != name)
            continue;
        std::string value;
        const std::string raw = field.substr(equals + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // An escape is decoded only when two characters follow the '%'. For example, "x%2By"
            // gives "x+y", while a trailing "%4" is kept literally.
            if (raw[i] == '%' && i + 2 < raw.size()) {
                value.push_back(static_cast<char>(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16)));
                i += 2;
            } else {
                value.push_back(raw[i] == '+' ? ' ' : raw[i]);
            }
        }
        return value;
    }
    return {};
}

int ToneFrequency(const std::string& samples, int rate, int minimumTenths)
{
    // At a rate of 8000 a tenth is 800 samples. A trailing odd byte is ignored, because count
    // halves the size.
    const std::size_t tenth = static_cast<std::size_t>(rate / 10);
    const std::size_t count = samples.size() / 2;
    auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(std::uint8_t(samples[2 * i]) | (std::uint8_t(samples[2 * i + 1]) << 8));
    };
    // Loud: above an eighth of the recording's peak.
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(sample(i))));
    // The floor of 200 keeps near-silence from counting as loud.
    const int loudness = std::max(peak / 8, 200);
    std::vector<int> estimates;
    for (std::size_t start = 0; start + tenth <= count; start += tenth) {
        int crossings = 0, loud = 0;
        for (std::size_t i = start; i < start + tenth; ++i) {
            loud += std::abs(static_cast<int>(sample(i))) > loudness;
            if (i > start && (sample(i) < 0) != (sample(i - 1) < 0))
                ++crossings;
        }
        // Sound all through the tenth: a sine is above an eighth of its peak most of the time.
        if (loud > static_cast<int>(tenth) * 8 / 10)
            estimates.push_back(crossings * 10 / 2);
    }
    if (static_cast<int>(estimates.size()) < minimumTenths)
        return 0;
    std::sort(estimates.begin(), estimates.end());
    // The median taken is the upper middle element when the count of estimates is even.
    return estimates[estimates.size() / 2];
}

} // namespace melno::test

/*
 * Turns the delay stamp of a replayed room text into seconds since the epoch in UTC. StampReader
 * is a cursor that only moves forward over the text. ReadDateTime and ReadLegacy each read one
 * layout into StampFields. ParseDelayStamp picks the layout from the fifth character, demands that
 * the reader ends exactly at the end of the text, checks calendar and clock ranges with
 * std::chrono, and then subtracts the zone offset.
 */
#include "im/xmpp/DelayStamp.h"

#include <chrono>
#include <cstddef>

namespace {

// Reads a stamp left to right; every step fails without reading past the end.
class StampReader {
public:
    explicit StampReader(std::string_view text)
        : m_text(text)
    {
    }

    // Exactly `count` decimal digits.
    bool Number(int count, int& value)
    {
        // m_at never passes the end, so this subtraction is the exact length left, and a short
        // tail fails before any character is read.
        if (m_text.size() - m_at < static_cast<std::size_t>(count))
            return false;
        // value may be partly written when a non-digit turns up, but callers drop the fields on
        // any failure.
        value = 0;
        for (int i = 0; i < count; ++i) {
            const char digit = m_text[m_at + i];
            if (digit < '0' || digit > '9')
                return false;
            value = value * 10 + (digit - '0');
        }
        // The cursor moves only when all digits were read, so a failed step leaves it where it
        // was.
        m_at += count;
        return true;
    }
    // The character `c`, taken when it comes next.
    bool Take(char c)
    {
        if (m_at == m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    // One digit or more, read and dropped.
    bool SkipDigits()
    {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        // Fails when there is no digit, which refuses a bare dot as in "08:30:05.Z".
        return m_at > start;
    }
    bool AtEnd() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

struct StampFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // For example "+08:00" gives 480 and "-05:30" gives -330.
    int offsetMinutes = 0; // local time minus UTC
};

// "YYYY-MM-DDThh:mm:ss[.s+](Z|(+|-)hh:mm)"
bool ReadDateTime(StampReader& reader, StampFields& fields)
{
    if (!reader.Number(4, fields.year) || !reader.Take('-') || !reader.Number(2, fields.month) || !reader.Take('-')
        || !reader.Number(2, fields.day) || !reader.Take('T') || !reader.Number(2, fields.hour) || !reader.Take(':')
        || !reader.Number(2, fields.minute) || !reader.Take(':') || !reader.Number(2, fields.second))
        return false;
    // The fraction is read and dropped, not rounded: ".999" leaves the seconds as they are.
    if (reader.Take('.') && !reader.SkipDigits())
        return false;
    if (reader.Take('Z'))
        return true;
    // sign is 0 when neither '+' nor '-' follows, which refuses a stamp with no zone.
    const int sign = reader.Take('+') ? 1 : reader.Take('-') ? -1 : 0;
    int hours = 0, minutes = 0;
    // Hours are capped at 23, so "+24:00" is refused. Both parts must be two digits with a colon,
    // so "+0800" and "+08" fail.
    if (sign == 0 || !reader.Number(2, hours) || !reader.Take(':') || !reader.Number(2, minutes) || hours > 23
        || minutes > 59)
        return false;
    fields.offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

// "YYYYMMDDThh:mm:ss", UTC.
bool ReadLegacy(StampReader& reader, StampFields& fields)
{
    // There is no zone part here, so offsetMinutes stays 0 and the time is read as UTC.
    return reader.Number(4, fields.year) && reader.Number(2, fields.month) && reader.Number(2, fields.day)
        && reader.Take('T') && reader.Number(2, fields.hour) && reader.Take(':') && reader.Number(2, fields.minute)
        && reader.Take(':') && reader.Number(2, fields.second);
}

} // namespace

std::optional<std::time_t> ParseDelayStamp(std::string_view stamp)
{
    // The two forms part at the fifth character: "-" in a date-time, a digit of the month in the
    // legacy form.
    const bool legacy = stamp.size() > 4 && stamp[4] != '-';
    StampFields fields;
    StampReader reader(stamp);
    // AtEnd refuses trailing text such as "Z ", which both readers would otherwise accept.
    if (!(legacy ? ReadLegacy(reader, fields) : ReadDateTime(reader, fields)) || !reader.AtEnd())
        return std::nullopt;

    using namespace std::chrono;
    const year_month_day date { year { fields.year }, month { static_cast<unsigned>(fields.month) },
                                day { static_cast<unsigned>(fields.day) } };
    // date.ok() refuses a month of 13, "2026-02-30" and 29 February in 2027. Two digits allow
    // values up to 99, so the clock fields are checked here.
    if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 59)
        return std::nullopt;
    // Local time minus the offset gives UTC. For "2026-12-15T22:45:00-05:30" the offset is -330
    // minutes, and 22:45 + 5:30 is 04:15 on 16 December.
    const sys_seconds utc = sys_days { date } + hours { fields.hour } + minutes { fields.minute }
        + seconds { fields.second } - minutes { fields.offsetMinutes };
    return static_cast<std::time_t>(utc.time_since_epoch().count());
}

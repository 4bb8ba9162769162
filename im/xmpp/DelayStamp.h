#pragma once
// The time a room text was sent, read from the delay stamp the room puts on a text it replays from
// its history (gloox gives it as `Message::when()->stamp()`).
//
// Taken: an XMPP date-time, "YYYY-MM-DDThh:mm:ss", an optional fraction of a second (".sss", any
// number of digits, dropped), then "Z" or an offset "+hh:mm" / "-hh:mm"; and the legacy form
// "YYYYMMDDThh:mm:ss", which is UTC. Anything else is refused: another layout, a missing zone, a
// date or time out of range ("2026-02-30", "24:00:00", an offset of 24 hours or more), text before or
// after the stamp.
#include <ctime>
#include <optional>
#include <string_view>

// Seconds since the epoch (UTC) of the stamp; nothing when the stamp is refused.
std::optional<std::time_t> ParseDelayStamp(std::string_view stamp);

-- Test servers only (start.sh prosody --history-age SECONDS), on the multi-user chat: every message
-- a room keeps in its history is dated SECONDS before it came, in the delay stamp it is replayed
-- with and for the history's "since" and "seconds" requests, as if an earlier lesson had sent it. A
-- test can then tell a replayed message's stamp from the time of its join without waiting.
local datetime = require "util.datetime";

local age = module:get_option_number("history_age", 0);

-- The history takes a message in this event at priority 0 (muc/history.lib.lua) and lets it go on;
-- here, after it, its newest entry is dated back once. A message the history did not take finds
-- that entry dated already.
module:hook("muc-broadcast-message", function(event)
	local history = event.room._history;
	local entry = history and history[#history];
	if not entry or entry.aged then return; end
	entry.aged = true;
	entry.timestamp = entry.timestamp - age;
	local delay = entry.stanza:get_child("delay", "urn:xmpp:delay");
	if delay then
		delay.attr.stamp = datetime.datetime(entry.timestamp);
	end
end, -1);

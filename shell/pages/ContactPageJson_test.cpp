// The contact and chat page texts from fixed lists: members and types, order, the reused "friends"
// array, the marks and notify codes the builders leave behind, and texts that are not valid UTF-8.
#include "shell/pages/ContactPageJson.h"

#include "im/json/JsonBody.h"
#include "shell/testing/FixedPageSource.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The codes as ints, the element type of the posts that FixedPageSource records, so the expected
// lists can be written as int vectors.
constexpr int k6025 = static_cast<int>(XmppNotifyCode::ChatMessageOrRequest);
constexpr int k6030 = static_cast<int>(XmppNotifyCode::RosterChanged);

// Equal as JSON values; "null" must be exactly the text "null" and a line feed.
void ExpectJson(const std::string& actual, const std::string& expected)
{
    // The empty result must be the exact text. Every other text is compared after parsing, so the
    // expectations do not depend on the writer's spacing or member order.
    if (expected == "null\n") {
        EXPECT_EQ(actual, expected);
        return;
    }
    const auto parsedActual = melno::json::ParseJson(actual);
    const auto parsedExpected = melno::json::ParseJson(expected);
    // The expectation is checked first, so a broken literal is reported as a bad expectation
    // rather than as a mismatch.
    ASSERT_TRUE(parsedExpected) << "bad expectation: " << expected;
    ASSERT_TRUE(parsedActual) << actual;
    EXPECT_EQ(*parsedActual, *parsedExpected) << actual;
}

// A conversation of two messages, one incoming and one outgoing. With unread 0, reading it posts
// nothing; with any other count it posts 6025 and 6030.
UnreadChatEntry Conversation(int unread)
{
    UnreadChatEntry entry;
    entry.messages = { { "hi", "09:15", true }, { "hello", "09:16", false } };
    entry.ownUser = "amy";
    entry.ownName = "Amy";
    entry.partner = "ben";
    entry.partnerName = "Ben";
    entry.unread = unread;
    return entry;
}

// fill prepares the source, build runs one builder on it, json is the expected text, and posts are
// the expected notify codes in the order they were posted.
struct Case {
    const char* name;
    std::function<void(FixedPageSource&)> fill;
    std::function<std::string(FixedPageSource&)> build;
    std::string json;
    std::vector<int> posts;
};

const Case kCases[] = {
    { "FriendsNullBeforeTheFirstFilledGroupEmptyAfterIt",
      [](FixedPageSource& s) {
          // A has no selected contacts and comes before B, so it shows null. B gets bob with mark
          // 3. C and D come after B and show []. D's eve is left out because her subscription is
          // one-way.
          s.groups = { "A", "B", "C", "D" };
          // Friend takes group, nick, jid, state and then mark, as the expected entries show. A
          // contact without an entry in subscriptions counts as both directions here, as bob does.
          s.friends = { Friend("B", "Bob", "bob", 0, 3), Friend("D", "Eve", "eve", 2) };
          s.subscriptions["eve"] = 4; // one way: in no group
      },
      [](FixedPageSource& s) { return BuildFriendListJson(s); },
      R"({"groups": [{"name": "A", "friends": null},
                     {"name": "B", "friends": [{"jid": "bob", "nick": "Bob", "state": 0, "unread": 3}]},
                     {"name": "C", "friends": []},
                     {"name": "D", "friends": []}]})",
      {} },
    { "FriendsSortStablyByStateGreatestFirst",
      [](FixedPageSource& s) {
          s.groups = { "G" };
          // x has the highest state but belongs to "other", so it is missing from G. The rest sort
          // stably, giving b, d, e, a, c.
          s.friends = { Friend("G", "a", "a", 0), Friend("G", "b", "b", 5), Friend("other", "x", "x", 9),
                        Friend("G", "c", "c", 0), Friend("G", "d", "d", 5), Friend("G", "e", "e", 2) };
      },
      [](FixedPageSource& s) { return BuildFriendListJson(s); },
      R"({"groups": [{"name": "G", "friends": [
           {"jid": "b", "nick": "b", "state": 5, "unread": 0}, {"jid": "d", "nick": "d", "state": 5, "unread": 0},
           {"jid": "e", "nick": "e", "state": 2, "unread": 0}, {"jid": "a", "nick": "a", "state": 0, "unread": 0},
           {"jid": "c", "nick": "c", "state": 0, "unread": 0}]}]})",
      {} },
    { "GroupNamesMatchByExactBytes",
      [](FixedPageSource& s) {
          s.groups = { "老师" };
          // The first group name only starts with "老师", so only b is listed.
          s.friends = { Friend("老师们", "a", "a", 0), Friend("老师", "b", "b", 0) };
      },
      [](FixedPageSource& s) { return BuildFriendListJson(s); },
      R"({"groups": [{"name": "老师", "friends": [{"jid": "b", "nick": "b", "state": 0, "unread": 0}]}]})", {} },
    { "NoGroupsIsNull", [](FixedPageSource& s) { s.friends = { Friend("G", "a", "a", 0) }; },
      [](FixedPageSource& s) { return BuildFriendListJson(s); }, "null\n", {} },
    { "AllJidsListEveryEntryOneWayAndDuplicatesIncluded",
      [](FixedPageSource& s) {
          // eve is one-way and appears twice, and "group" is a contact's jid; all three entries
          // are still listed.
          s.friends = { Friend("G", "Eve", "eve", 0), Friend("G", "group", "group", 0), Friend("H", "Eve", "eve", 2) };
          s.subscriptions["eve"] = 4;
      },
      [](FixedPageSource& s) { return BuildAllJidsJson(s); },
      R"({"allJids": [{"jid": "eve"}, {"jid": "group"}, {"jid": "eve"}]})", {} },
    { "NoContactsIsNull", [](FixedPageSource&) {}, [](FixedPageSource& s) { return BuildAllJidsJson(s); }, "null\n",
      {} },
    { "SearchListsHitsInOrder",
      [](FixedPageSource& s) { s.searchResult = { Friend("G", "Ann", "ann", 0), Friend("G", "Ann", "ann", 0) }; },
      [](FixedPageSource& s) { return BuildFriendSearchJson("an", s); },
      R"({"searchlist": [{"jid": "ann", "nick": "Ann"}, {"jid": "ann", "nick": "Ann"}]})", {} },
    { "NoSearchHitsIsNull", [](FixedPageSource&) {}, [](FixedPageSource& s) { return BuildFriendSearchJson("x", s); },
      "null\n", {} },
    { "RecentChatsThenRosterChanged",
      [](FixedPageSource& s) { s.recentChats = { { "ben", "Ben", 2, 1 }, { "0", "系统消息", 1, 0 }, { "r1", "r1", 4, 3 } }; },
      [](FixedPageSource& s) { return BuildRecentChatsJson(s); },
      R"({"msgtable": [{"jid": "ben", "nick": "Ben", "unreadnum": 2, "msgtype": 1},
                       {"jid": "0", "nick": "系统消息", "unreadnum": 1, "msgtype": 0},
                       {"jid": "r1", "nick": "r1", "unreadnum": 4, "msgtype": 3}]})",
      { k6030 } },
    { "NoRecentChatsIsNullAndStillPosts", [](FixedPageSource&) {},
      [](FixedPageSource& s) { return BuildRecentChatsJson(s); }, "null\n", { k6030 } },
    { "UnreadConversationPostsBothCodes", [](FixedPageSource& s) { s.conversations["ben"] = Conversation(2); },
      [](FixedPageSource& s) { return BuildChatHistoryJson("ben", s); },
      R"({"allmsg": {"msgall": [{"msg": "hi", "time": "09:15", "isfrom": true},
                                {"msg": "hello", "time": "09:16", "isfrom": false}]},
          "selfjid": "amy", "selfnick": "Amy", "otherjid": "ben", "othernick": "Ben"})",
      { k6025, k6030 } },
    { "ReadConversationPostsNothing", [](FixedPageSource& s) { s.conversations["ben"] = Conversation(0); },
      [](FixedPageSource& s) { return BuildChatHistoryJson("ben", s); },
      R"({"allmsg": {"msgall": [{"msg": "hi", "time": "09:15", "isfrom": true},
                                {"msg": "hello", "time": "09:16", "isfrom": false}]},
          "selfjid": "amy", "selfnick": "Amy", "otherjid": "ben", "othernick": "Ben"})",
      {} },
    { "NoConversationIsNullAndPostsNothing",
      [](FixedPageSource& s) { s.systemMessages = { { "amy", "amy", "cat", "cat", "10:00", 0 } }; },
      [](FixedPageSource& s) { return BuildChatHistoryJson("cat", s); }, "null\n", {} },
    { "SystemMessages",
      [](FixedPageSource& s) {
          // Two system messages in the order the source holds them. Both are written because the
          // user is "0" and there is no conversation.
          s.systemMessages = { { "amy", "amy", "cat", "cat", "10:00", 0 }, { "amy", "amy", "dan", "dan", "10:05", 0 } };
      },
      [](FixedPageSource& s) { return BuildChatHistoryJson("0", s); },
      R"({"sysmsg": [{"selfjid": "amy", "selfnick": "amy", "otherjid": "cat", "othernick": "cat", "time": "10:00", "msgtype": 0},
                     {"selfjid": "amy", "selfnick": "amy", "otherjid": "dan", "othernick": "dan", "time": "10:05", "msgtype": 0}]})",
      {} },
    { "NoSystemMessagesIsNull", [](FixedPageSource&) {}, [](FixedPageSource& s) { return BuildChatHistoryJson("0", s); },
      "null\n", {} },
    { "RoomUnreadCounts", [](FixedPageSource& s) { s.unreadRooms = { { "r1", 3 }, { "r2", 0 } }; },
      [](FixedPageSource& s) { return BuildRoomUnreadJson(s); },
      R"({"msgtable": [{"roomname": "r1", "unreadnum": 3}, {"roomname": "r2", "unreadnum": 0}]})", {} },
    { "NoRoomCountsIsNull", [](FixedPageSource&) {}, [](FixedPageSource& s) { return BuildRoomUnreadJson(s); },
      "null\n", {} },
    { "MalformedUtf8BecomesReplacementCharacter",
      [](FixedPageSource& s) {
          UnreadChatEntry entry = Conversation(0);
          // An invalid byte and a truncated multi-byte sequence. The expectation shows each of
          // them replaced by one U+FFFD, with "a" and "b" kept.
          entry.messages = { { "a\xff" "b\xe4\xbd", "09:15", true } };
          // A lead byte followed by a byte that cannot continue it. Only the lead byte is
          // replaced; "(" survives.
          entry.partnerName = "\xc3(";
          s.conversations["ben"] = entry;
      },
      [](FixedPageSource& s) { return BuildChatHistoryJson("ben", s); },
      R"({"allmsg": {"msgall": [{"msg": "a\ufffdb\ufffd", "time": "09:15", "isfrom": true}]},
          "selfjid": "amy", "selfnick": "Amy", "otherjid": "ben", "othernick": "\ufffd("})",
      {} },
};

// Lets gtest print a case by its name instead of dumping the whole struct, including its
// functions.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ContactPageJson : public testing::TestWithParam<Case> {};

TEST_P(ContactPageJson, FromFixedLists)
{
    FixedPageSource source;
    // A fresh source per case, so neither marks nor posts carry over between cases.
    GetParam().fill(source);
    ExpectJson(GetParam().build(source), GetParam().json);
    // The posts are compared as an ordered list, so an empty expectation asserts that nothing was
    // posted.
    EXPECT_EQ(source.posts, GetParam().posts);
}

// gtest builds each test's name from Case::name, so every name must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Builders, ContactPageJson, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ContactPageJsonEffects, RecentChatsMarkEveryListedContact)
{
    FixedPageSource source;
    // cat has count 0 and "0" is the system-message entry, which matches no contact; both are
    // still marked.
    source.recentChats = { { "ben", "Ben", 2, 1 }, { "cat", "Cat", 0, 1 }, { "0", "系统消息", 1, 0 } };
    BuildRecentChatsJson(source);
    // The recorded pairs, in call order, follow the order of the list.
    const std::vector<std::pair<std::string, int>> marks = { { "ben", 2 }, { "cat", 0 }, { "0", 1 } };
    EXPECT_EQ(source.marks, marks);
}

TEST(ContactPageJsonEffects, ConversationAndSystemMessagesAreHandedOverOnce)
{
    FixedPageSource source;
    source.conversations["ben"] = Conversation(1);
    source.systemMessages = { { "amy", "amy", "cat", "cat", "10:00", 0 } };

    EXPECT_NE(BuildChatHistoryJson("ben", source), "null\n");
    // The conversation is copied and not taken, so a second reading still returns it. Its unread
    // count is now 0, so this reading posts nothing.
    EXPECT_NE(BuildChatHistoryJson("ben", source), "null\n") << "the conversation stays";
    EXPECT_EQ(source.posts, (std::vector<int> { k6025, k6030 })) << "only the first reading had unread messages";

    EXPECT_NE(BuildChatHistoryJson("0", source), "null\n");
    // The first request took the system messages, so nothing is left to show.
    EXPECT_EQ(BuildChatHistoryJson("0", source), "null\n");
}

} // namespace

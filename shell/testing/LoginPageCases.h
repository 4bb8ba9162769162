/*
 * Runs the login page's JSON saves case by case and checks four results: the AutoLoginTable rows
 * read back with the sqlite tool, the two JSON texts built for the page, and the process-wide
 * current user. RunLoginCase opens a new database in a temporary folder, seeds the current user,
 * applies a case's saves in order, compares, then clears what it touched. ExpectPageText compares
 * page texts as parsed JSON values, so spacing in the expected strings does not matter.
 * BlankPasswords lets the same expectations hold when passwords read back empty.
 */
#pragma once
// The login page's saves and what they leave behind, run against a settings file of its own, with
// or without a reachable Secret Service (without one, every password reads back as "").
#include "im/json/JsonBody.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/testing/StorageTesting.h"
#include "shell/pages/LoginPageJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace login_cases {

// One parameter of the login tests: the texts to save and everything they should leave behind. An
// empty autoLogin or allLogins means the page must get no text at all.
struct LoginCase {
    const char* name;
    std::vector<std::string> saves; // the page's texts, in order
    // The PassWord column is expected empty in every case, and isAutoLogin is 1 only when the
    // save's autoLogin was the text Y.
    std::string rows;               // AutoLoginTable in row order, "UserName|PassWord|isAutoLogin" lines
    std::string autoLogin;          // BuildAutoLoginJson: "" or JSON
    std::string allLogins;          // BuildSavedLoginsJson: "" or JSON
    std::string currentUser;        // TCurrentUser afterwards: name and password
    std::string currentPassword;
};

// Lets gtest print a parameter as its case name.
inline void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

// These are seeded into the current user before the saves, so a case whose saves are all rejected
// shows them unchanged.
inline const char* kBeforeUser = "before";
inline const char* kBeforePassword = "before-pw";

// The cases show four rules. A save with both flags not Y deletes that user's row but still sets
// the current user. Anything but the exact text Y counts as not set: y, Yes, true, an empty text
// or an absent member. Numbers are taken as their decimal text. A text of the wrong shape changes
// nothing, not even the current user.
inline const LoginCase kCases[] = {
    { "EmptyTable", {}, "", "", "", kBeforeUser, kBeforePassword },
    { "RememberWithoutAutoLogin",
      { R"({"username": "amy", "password": "p\"1 密", "autoLogin": "N", "rememberPwd": "Y"})" }, "amy||0", "",
      R"({"userinfo": [{"username": "amy", "password": "p\"1 密"}]})", "amy", "p\"1 密" },
    { "AutoLoginWithoutRemember", { R"({"username": "amy", "password": "pw", "autoLogin": "Y", "rememberPwd": "N"})" },
      "amy||1", R"({"username": "amy", "password": "pw"})", R"({"userinfo": [{"username": "amy", "password": "pw"}]})",
      "amy", "pw" },
    { "NeitherRemovesTheRow",
      { R"({"username": "amy", "password": "pw", "autoLogin": "Y", "rememberPwd": "Y"})",
        R"({"username": "amy", "password": "pw2", "autoLogin": "N", "rememberPwd": "N"})" },
      "", "", "", "amy", "pw2" },
    { "OnlyTheTextYSetsAFlag",
      { R"({"username": "amy", "password": "pw", "autoLogin": "Y", "rememberPwd": "Y"})",
        R"({"username": "amy", "password": "pw", "autoLogin": "y", "rememberPwd": "Yes"})",
        R"({"username": "ben", "password": "pw", "autoLogin": true, "rememberPwd": ""})",
        R"({"username": "cat", "password": "pw"})" },
      "", "", "", "cat", "pw" },
    { "NumbersReadAsTheirText", { R"({"username": 12, "password": 34, "autoLogin": "Y", "rememberPwd": "Y"})" },
      "12||1", R"({"username": "12", "password": "34"})", R"({"userinfo": [{"username": "12", "password": "34"}]})",
      "12", "34" },
    { "UsersInTableOrder",
      { R"({"username": "ben", "password": "b", "autoLogin": "N", "rememberPwd": "Y"})",
        R"({"username": "amy", "password": "a", "autoLogin": "Y", "rememberPwd": "Y"})" },
      "ben||0\namy||1", R"({"username": "amy", "password": "a"})",
      R"({"userinfo": [{"username": "ben", "password": "b"}, {"username": "amy", "password": "a"}]})", "amy", "a" },
    { "WrongTypedTextSavesNothing",
      { "not json", "[1, 2]", R"("amy")", "null",
        R"({"username": ["amy"], "password": "pw", "autoLogin": "Y", "rememberPwd": "Y"})",
        R"({"username": "amy", "password": {"a": 1}, "autoLogin": "Y", "rememberPwd": "Y"})",
        R"({"username": "amy", "password": "pw", "autoLogin": ["Y"], "rememberPwd": "Y"})",
        R"({"username": "amy", "password": "pw", "autoLogin": "Y", "rememberPwd": {}})" },
      "", "", "", kBeforeUser, kBeforePassword },
};

// Every "password" member set to "".
inline void BlankPasswords(Json::Value& value)
{
    // Recurses to any depth, so both the top-level auto-login object and each entry of the
    // userinfo array get blanked.
    if (value.isObject() && value.isMember("password"))
        value["password"] = "";
    if (value.isObject() || value.isArray())
        for (Json::Value& child : value)
            BlankPasswords(child);
}

// "" stays ""; JSON compares as values, passwords blanked when the Secret Service is out of reach.
inline void ExpectPageText(const std::string& actual, const std::string& expected, bool passwordsKept)
{
    if (expected.empty()) {
        EXPECT_EQ(actual, "");
        return;
    }
    auto want = melno::json::ParseJson(expected);
    auto got = melno::json::ParseJson(actual);
    // ASSERT ends only this helper, so after an unparsable text the caller's other checks still
    // run.
    ASSERT_TRUE(want && got) << actual;
    if (!passwordsKept)
        BlankPasswords(*want);
    EXPECT_EQ(*got, *want) << actual;
}

// Runs one case on a fresh settings file whose passwords go to the session's Secret Service.
inline void RunLoginCase(const LoginCase& c, bool passwordsKept)
{
    storage_testing::TempFolder folder;
    CConfigDB database;
    ASSERT_TRUE(database.Open(folder.File("sysconfig.db")));
    // TCurrentUser is one instance shared by every case; it is seeded here and emptied at the end.
    TLoginInfo& login = TCurrentUser::Instance().LoginInfo();
    login.SetUserName(kBeforeUser);
    login.SetPassword(kBeforePassword);

    for (const std::string& text : c.saves)
        SaveLoginDataFromJson(text, &database);

    // Rows come straight from the file in rowid order. UsersInTableOrder uses this to check that
    // ben, saved first, stays ahead of amy.
    EXPECT_EQ(storage_testing::Sqlite(folder.File("sysconfig.db"), "select * from AutoLoginTable order by rowid"),
              c.rows);
    ExpectPageText(BuildAutoLoginJson(&database), c.autoLogin, passwordsKept);
    ExpectPageText(BuildSavedLoginsJson(&database), c.allLogins, passwordsKept);
    EXPECT_EQ(login.GetUserName(), c.currentUser);
    EXPECT_EQ(login.GetPassword(), c.currentPassword);

    // Saved users are deleted through the database and the current user is emptied, so the next
    // case starts from nothing.
    for (const TLoginPair& saved : database.ListAutoLoginUsers())
        database.DeleteAutoLogin(saved.UserName);
    login.SetUserName("");
    login.SetPassword("");
}

// Names each generated test after its case, for example EmptyTable.
inline std::string CaseName(const testing::TestParamInfo<LoginCase>& info) { return info.param.name; }

} // namespace login_cases

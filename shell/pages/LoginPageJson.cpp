/*
 * Stores the login page's choices and gives back saved logins as page JSON. Each function uses the
 * config database it is given, or CConfigDB::Instance when given null. SaveLoginDataFromJson
 * parses the page's JSON and either saves the login with its auto-login flag or clears and deletes
 * the stored entry. In both cases it then sets the current user's name and password. The two
 * builders return an empty string, not "null", when nothing is saved.
 */
#include "shell/pages/LoginPageJson.h"

#include "im/inclass/InClassJson.h"
#include "runtime/Log.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TCurrentUser.h"
#include "shell/pages/PageJson.h"

#include <optional>

using shell::PageText;

namespace {

constexpr const char* kTag = "shell";

// Null selects the process's database; a caller can pass its own instead.
CConfigDB& Database(CConfigDB* database) { return database ? *database : CConfigDB::Instance(); }

struct LoginChoice {
    std::string userName;
    std::string password;
    bool autoLogin = false;
    bool rememberPassword = false;
};

// Nothing for text that is not a JSON object or a member that cannot be read as text.
std::optional<LoginChoice> ReadLoginChoice(const std::string& json)
{
    const std::optional<Json::Value> root = inclass::ParseJsonObject(json);
    if (!root)
        return std::nullopt;
    const auto userName = inclass::JsonToText((*root)["username"]);
    const auto password = inclass::JsonToText((*root)["password"]);
    const auto autoLogin = inclass::JsonToText((*root)["autoLogin"]);
    const auto rememberPassword = inclass::JsonToText((*root)["rememberPwd"]);
    // All four members must read as text; if any one is missing or unreadable, the whole choice is
    // refused.
    if (!userName || !password || !autoLogin || !rememberPassword)
        return std::nullopt;
    // Only the exact text "Y" means yes. "y", "N" or "" all give false.
    return LoginChoice { *userName, *password, *autoLogin == "Y", *rememberPassword == "Y" };
}

Json::Value LoginEntry(const TLoginPair& login)
{
    Json::Value entry(Json::objectValue);
    entry["username"] = PageText(login.UserName);
    entry["password"] = PageText(login.PassWord);
    return entry;
}

} // namespace

void SaveLoginDataFromJson(const std::string& json, CConfigDB* database)
{
    const std::optional<LoginChoice> choice = ReadLoginChoice(json);
    if (!choice) {
        LOG_WARN(kTag, "login page data refused: not a JSON object of texts");
        return;
    }
    CConfigDB& settings = Database(database);
    // Either flag stores the pair. For example, rememberPwd "Y" with autoLogin "N" saves the
    // password with an auto-login flag of 0.
    if (choice->rememberPassword || choice->autoLogin) {
        settings.SaveAutoLogin(TLoginPair { choice->userName, choice->password, choice->autoLogin ? 1 : 0 },
                               PasswordUse::Remember);
    } else {
        // Clears the user's auto-login flag first and then deletes the user's saved entry.
        settings.SetAutoLogin(0, choice->userName);
        settings.DeleteAutoLogin(choice->userName);
    }
    // Reached whether the login was stored or deleted; a refused text returns before this and
    // leaves the current user unchanged.
    TLoginInfo& login = TCurrentUser::Instance().LoginInfo();
    login.SetUserName(choice->userName);
    login.SetPassword(choice->password);
}

std::string BuildAutoLoginJson(CConfigDB* database)
{
    const TLoginPair login = Database(database).GetAutoLoginUser();
    if (login.UserName.empty())
        return std::string();
    return shell::WritePageJson(LoginEntry(login));
}

std::string BuildSavedLoginsJson(CConfigDB* database)
{
    const std::vector<TLoginPair> logins = Database(database).ListAutoLoginUsers();
    if (logins.empty())
        return std::string();
    Json::Value root;
    for (const TLoginPair& login : logins)
        root["userinfo"].append(LoginEntry(login));
    return shell::WritePageJson(root);
}

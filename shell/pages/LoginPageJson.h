#pragma once
// The login page's saved logins: saving the page's choice (remember the password, log in
// automatically), the saved automatic login and the list of saved logins. Rows live in the settings
// database (CConfigDB), remembered passwords in the Secret Service; a password that cannot be read
// back there is "". Nothing here logs a password.
//
// UI thread. database: the process-wide settings database by default.
#include <string>

class CConfigDB;

// Reads {"username", "password", "autoLogin", "rememberPwd"}; a flag is set only by the text "Y".
// Either flag set: the user's row is saved (the password remembered, the automatic-login flag 1 or
// 0); neither: the row and its password are removed. Then the current web login
// (TCurrentUser::LoginInfo) takes the user name and password. A missing or null member reads as
// "", a number or boolean as its JSON text. Text that is not a JSON object, or a member that is an
// array or object, saves nothing and leaves the current login as it was.
void SaveLoginDataFromJson(const std::string& json, CConfigDB* database = nullptr);

// {"username", "password"} of the row flagged for automatic login; "" when there is none.
std::string BuildAutoLoginJson(CConfigDB* database = nullptr);

// {"userinfo": [{"username", "password"}, ...]} of every saved row; "" when there is none.
std::string BuildSavedLoginsJson(CConfigDB* database = nullptr);

// The login page's saves with no Secret Service reachable: rows keep the user names and flags, and
// every password reads back as "".
#include "shell/testing/LoginPageCases.h"

namespace {

class LoginPageWithoutSecretService : public testing::TestWithParam<login_cases::LoginCase> {
protected:
    void SetUp() override { storage_testing::UseUnreachableSessionBus(); }
};

TEST_P(LoginPageWithoutSecretService, Saves) { login_cases::RunLoginCase(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Cases, LoginPageWithoutSecretService, testing::ValuesIn(login_cases::kCases),
                         login_cases::CaseName);

} // namespace

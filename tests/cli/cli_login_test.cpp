// --login NAME without a stored session logs in with the password, asking
// for the two-factor code when the service wants one, and stores the
// session where the desktop program finds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixture.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;

using CliLogin = CliTest;

TEST_F(CliLogin, PasswordAndTwoFactorLogins) {
    struct Case {
        const char* name;
        bool two_factor;
        // From standard input, or asked without a terminal.
        bool password_stdin;
        const char* input;
        int status;
        const char* reported;
    };
    const Case cases[] = {
        {"wrong password", false, true, "not-it\n", 3, "Login error: Wrong password."},
        {"asked again after a wrong password", false, false, "not-it\nfake-password\n", 0,
         "Login error: Wrong password."},
        {"right password", false, true, "fake-password\n", 0, ""},
        {"two-factor, a wrong code first", true, true, "fake-password\n000000\n123456\n", 0,
         "2FA error: Please check the security code and try again."},
        {"two-factor asked", true, false, "fake-password\n123456\n", 0, ""},
        {"two-factor without a good code", true, true, "fake-password\n000000\n", 3,
         "2FA error: Please check the security code and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox_dir() / "home");
        FakeProgram fake(c.two_factor ? std::vector<std::string>{"--posts", "1", "--two-factor"}
                                      : std::vector<std::string>{"--posts", "1"});
        host_map = fake.host_map();
        std::vector<std::string> arguments = into(downloads());
        arguments.insert(arguments.end(), {"--login", "fake_user", "--no-posts", ":stories"});
        if (c.password_stdin)
            arguments.push_back("--password-stdin");
        const CliResult result = run(arguments, c.input, !c.password_stdin);

        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(contains(result.err, c.reported)) << result.err;
        const fs::path session = config_dir() / "session-fake_user";
        EXPECT_EQ(fs::exists(session), c.status == 0);
        // The password shows nowhere and is kept nowhere.
        EXPECT_FALSE(contains(result.out + result.err, "fake-password"));
        for (const auto& [name, bytes] : tree(sandbox_dir() / "home"))
            EXPECT_FALSE(contains(bytes, "fake-password")) << name;
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(downloads() / ":stories"));
        }
    }
}

// A stored session is used without asking; a quiet run cannot ask.
TEST_F(CliLogin, StoredSessionIsUsedAndQuietRunsDoNotAsk) {
    FakeProgram fake({"--posts", "1"});
    host_map = fake.host_map();
    std::vector<std::string> arguments = into(downloads());
    arguments.insert(arguments.end(), {"--login", "fake_user", "--quiet", ":stories"});
    const CliResult refused = run(arguments, "fake-password\n", true);
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(contains(refused.err, "Quiet mode requires given password or valid session file."))
        << refused.err;

    store_session();
    const CliResult result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::exists(downloads() / ":stories/2024-01-02_03-05-05_UTC.jpg"));

    // --sessionfile names another file, which a login fills.
    const fs::path other = sandbox_dir() / "other-session";
    arguments.insert(arguments.end(), {"--sessionfile", other.string(), "--password-stdin"});
    EXPECT_EQ(run(arguments, "fake-password\n").status, 0);
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace fotowell::testing

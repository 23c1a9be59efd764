// The token store's commands against a real Secret Service, run by with_secret_service.sh: with
// an unlocked keyring of the run's own, and with no service or no bus at all.

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/dispatcher.h"
#include "identity/token_store.h"
#include "platform.h"
#include "unit/token_store_steps.h"

namespace orlaya {
namespace {

std::string current_mode() {
    const char* mode = std::getenv("ORLAYA_SECRET_SERVICE_MODE");
    return mode == nullptr ? "" : mode;
}

class SecretServiceTest : public ::testing::Test {
protected:
    void require_mode(std::initializer_list<const char*> modes) {
        std::string mode = current_mode();
        for (const char* wanted : modes) {
            if (mode == wanted) {
                ASSERT_TRUE(register_token_store_commands(registry));
                return;
            }
        }
        FAIL() << "run through with_secret_service.sh (mode now: \"" << mode << "\")";
    }

    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        return call_and_wait(registry, pool, name, args);
    }

    CommandRegistry registry;
    TaskPool pool{1};
};

// All keyring tests of a run share one keyring, so each starts without the token entry.
class SecretServiceKeyring : public SecretServiceTest {
protected:
    void SetUp() override {
        require_mode({"keyring"});
        ASSERT_TRUE(secure_delete_token());
    }
};

TEST_F(SecretServiceKeyring, StoreReplaceReadAndDeleteTheOneEntry) {
    expect_token_store_steps(
        [this](std::string_view name, const Json& args) { return call(name, args); });
}

TEST_F(SecretServiceKeyring, TokensComeBackByteForByte) {
    const std::string tokens[] = {
        std::string("before\0after", 12),
        "Gr\xc3\xbc\xc3\x9f"
        "e \xf0\x9f\x8c\x8d",
        std::string(64 * 1024, 'x'),
        " leading and trailing spaces\n",
    };
    for (const auto& token : tokens) {
        ASSERT_TRUE(secure_store_token(token));
        auto read = secure_get_token();
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, token);
    }
    ASSERT_TRUE(secure_delete_token());
}

TEST_F(SecretServiceKeyring, TheEntryIsNamedByServiceAndAccount) {
    ASSERT_TRUE(platform::store_secret(kTokenService, "another_account", "other"));
    ASSERT_TRUE(platform::store_secret("Another_Service", kTokenAccount, "elsewhere"));
    ASSERT_TRUE(secure_store_token("mine"));
    ASSERT_TRUE(secure_delete_token());

    EXPECT_EQ(platform::lookup_secret(kTokenService, kTokenAccount).value(), std::nullopt);
    EXPECT_EQ(platform::lookup_secret(kTokenService, "another_account").value(), "other");
    EXPECT_EQ(platform::lookup_secret("Another_Service", kTokenAccount).value(), "elsewhere");
}

// The keyring is unlocked when the run starts; the test locks it after storing a token, as a
// desktop does after a timeout or on screen lock, where nobody answers the unlock prompt.
class SecretServiceLocked : public SecretServiceTest {
protected:
    void SetUp() override { require_mode({"locked"}); }

    static bool lock_keyring() {
        return std::system(
                   "dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "
                   "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                   "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null") == 0;
    }
};

TEST_F(SecretServiceLocked, ALockedEntryIsAnErrorNeverAMissingToken) {
    ASSERT_TRUE(call("secure_store_token", {{"token", "kept"}}).has_value());
    ASSERT_TRUE(lock_keyring());
    const std::pair<const char*, Json> calls[] = {
        {"secure_get_token", Json::object()},
        {"auth_has_token", Json::object()},
        {"secure_delete_token", Json::object()},
        {"secure_store_token", {{"token", "new"}}},
    };
    for (const auto& [command, args] : calls) {
        auto answer = call(command, args);
        ASSERT_FALSE(answer.has_value()) << command << " answered " << answer->dump();
        EXPECT_FALSE(answer.error().empty()) << command;
        std::cout << command << ": " << answer.error() << "\n";
    }
}

class SecretServiceAbsent : public SecretServiceTest {
protected:
    void SetUp() override { require_mode({"no-service", "no-bus"}); }
};

TEST_F(SecretServiceAbsent, EveryTokenCommandAnswersTheStoresErrorText) {
    const std::pair<const char*, Json> calls[] = {
        {"secure_store_token", {{"token", "t"}}},
        {"secure_get_token", Json::object()},
        {"secure_delete_token", Json::object()},
        {"auth_has_token", Json::object()},
    };
    // Twice: a failed first contact must not leave anything behind that breaks the next call.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [command, args] : calls) {
            auto answer = call(command, args);
            ASSERT_FALSE(answer.has_value()) << command;
            EXPECT_FALSE(answer.error().empty()) << command;
            EXPECT_EQ(answer.error().find(" failed: "), std::string::npos)
                << command << " threw instead of answering: " << answer.error();
            std::cout << command << ": " << answer.error() << "\n";
        }
    }
    auto info = call("get_build_info");
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ((*info)["version"], "0.1.23");
}

}  // namespace
}  // namespace orlaya

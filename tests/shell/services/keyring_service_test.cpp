/*
 * Tests the keyring service against an in-memory storage reached through the session factory
 * passed to make_keyring_service. Each test gets a fresh FakeStorage, shared by the fixture and
 * every FakeSession the factory makes. A test can therefore flip `reachable` or `broken` mid-test
 * and read `entries` directly after service calls. An "open" call returns a resource id as text,
 * which later "get" and "set" calls splice into their JSON arguments as `rid`.
 */
#include "service_calls.hpp"
#include "shell/services/keyring/keyring_service.hpp"
#include "shell/services/store/settings_store.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvellan::shell {
namespace {

using testing::call_service;

// Entries in memory, named as a C interface reads a name (up to its first NUL); fails every call
// once `broken` is set, as a storage that went away would.
struct FakeStorage {
    // Keyed by the entry name as as_c_reads cuts it; the comparator type must match the map built
    // in the NUL test for its equality check to compile.
    std::map<std::string, std::string, std::less<>> entries;
    // When false, the factory refuses to make a session, so "open" fails with the factory's text.
    bool reachable = true;
    // Read on each call, so a handle opened earlier starts failing as soon as a test sets it.
    bool broken = false;
};

class FakeSession final : public SecretSession {
public:
    explicit FakeSession(std::shared_ptr<FakeStorage> storage) : storage_(std::move(storage)) {}
    // An absent entry gives nullopt, which the service answers as JSON null.
    platform::Result<std::optional<std::string>> lookup(std::string_view entry) override {
        if (storage_->broken) return platform::fail("the storage went away");
        const auto found = storage_->entries.find(as_c_reads(entry));
        return found == storage_->entries.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // Overwrites any entry of the same cut name.
    platform::Result<void> store(std::string_view entry, std::string_view value) override {
        if (storage_->broken) return platform::fail("the storage went away");
        storage_->entries[as_c_reads(entry)] = value;
        return {};
    }

private:
    // When there is no NUL, find gives npos and substr keeps the whole name; "api_key\0shadow"
    // becomes "api_key", an entry that may already exist.
    static std::string as_c_reads(std::string_view entry) { return std::string(entry.substr(0, entry.find('\0'))); }

    std::shared_ptr<FakeStorage> storage_;
};

class KeyringService : public ::testing::Test {
protected:
    lib::Answer call(std::string_view command, std::string_view arguments) {
        return call_service(*service_, command, arguments);
    }

    std::shared_ptr<FakeStorage> storage_ = std::make_shared<FakeStorage>();
    std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
    // Declared after storage_ and resources_, so both exist when it is built; the lambda holds its
    // own copy of the storage pointer.
    std::unique_ptr<Service> service_ = make_keyring_service(
        [storage = storage_]() -> platform::Result<std::unique_ptr<SecretSession>> {
            if (!storage->reachable) return platform::fail("no Secret Service answers on the session bus");
            return std::make_unique<FakeSession>(storage);
        },
        resources_);
};

TEST_F(KeyringService, SetsAndGetsEntriesThroughAnOpenedHandle) {
    const auto rid = call("open", "{}");
    ASSERT_TRUE(rid.has_value()) << rid.error();
    EXPECT_EQ(call("get", R"({"rid":)" + *rid + R"(,"key":"api_key"})"), lib::Answer("null"));
    // The escaped quotes are stored unescaped (checked against entries) and come back escaped
    // again as a JSON string.
    EXPECT_EQ(call("set", R"({"rid":)" + *rid + R"(,"key":"api_key","value":"gsk_\"quoted\""})"), lib::Answer("null"));
    EXPECT_EQ(call("get", R"({"rid":)" + *rid + R"(,"key":"api_key"})"), lib::Answer(R"("gsk_\"quoted\"")"));
    EXPECT_EQ(storage_->entries.at("api_key"), "gsk_\"quoted\"");
}

TEST_F(KeyringService, FailuresAreClearAndNeverCarryTheValue) {
    storage_->reachable = false;
    // The factory's text follows a fixed prefix that names the failing step.
    EXPECT_EQ(call("open", "{}"), lib::Answer(std::unexpected(
                                      "cannot open the key storage: no Secret Service answers on the session bus")));

    storage_->reachable = true;
    const std::string rid = call("open", "{}").value();
    // A number where text belongs is refused by argument name, and the number is not echoed.
    const auto not_text = call("set", R"({"rid":)" + rid + R"(,"key":"api_key","value":4242424242})");
    ASSERT_FALSE(not_text.has_value());
    EXPECT_EQ(not_text.error(), "invalid args `value` for command `set`: expected a string");

    storage_->broken = true;
    // The storage error is prefixed with the operation and the entry name, never the value.
    const auto unwritten = call("set", R"({"rid":)" + rid + R"(,"key":"api_key","value":"gsk_canary"})");
    ASSERT_FALSE(unwritten.has_value());
    EXPECT_EQ(unwritten.error(), "cannot write the key storage entry api_key: the storage went away");
    EXPECT_EQ(call("get", R"({"rid":)" + rid + R"(,"key":"api_key"})"),
              lib::Answer(std::unexpected("cannot read the key storage entry api_key: the storage went away")));
}

TEST_F(KeyringService, AnEntryNameWithANulIsRefusedBeforeTheStorageSeesIt) {
    const std::string rid = call("open", "{}").value();
    storage_->entries["api_key"] = "gsk_kept";
    for (const char* command : {"set", "get"}) {
        EXPECT_EQ(call(command, R"({"rid":)" + rid + R"(,"key":"api_key\u0000shadow","value":"gsk_shadow"})"),
                  lib::Answer(std::unexpected(std::string("invalid args `key` for command `") + command +
                                              "`: the entry name holds a NUL character")))
            << command;
    }
    // The map is unchanged, so neither refused call wrote under the cut name.
    EXPECT_EQ(storage_->entries, (std::map<std::string, std::string, std::less<>>{{"api_key", "gsk_kept"}}));
}

TEST_F(KeyringService, AnIdOfAnotherKindOfResourceIsUnknownHere) {
    // A settings store is added to the same resource table, to give an id that exists but belongs
    // to another kind.
    auto store = store::Store::load("/nonexistent-corvellan/settings.json");
    ASSERT_TRUE(store.has_value());
    const auto store_rid = std::to_string(resources_->add(std::move(*store)));
    // The keyring treats that id as unknown rather than as a handle of its own.
    EXPECT_EQ(call("get", R"({"rid":)" + store_rid + R"(,"key":"api_key"})"),
              lib::Answer(std::unexpected("unknown resource id " + store_rid)));
}

} // namespace
} // namespace corvellan::shell

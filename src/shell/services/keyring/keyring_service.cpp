/*
 * Answers the "keyring" service's calls on one worker thread. `open` opens a SecretSession through
 * the given opener, keeps it in the shared ResourceTable wrapped in a KeyringHandle and answers
 * its id. `get` and `set` find that handle by `rid` and read or write one entry through it. Error
 * texts name the entry and the storage's reason but never a value.
 */
#include "shell/services/keyring/keyring_service.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/json/json_writer.hpp"
#include "shell/services/call_arguments.hpp"
#include "shell/services/service_answers.hpp"
#include "shell/services/worker_service.hpp"

#include <limits>
#include <mutex>

namespace corvellan::shell {
namespace {

// One open session of the storage, as the page holds it.
class KeyringHandle final : public Resource {
public:
    // The handle owns the session, so the session lasts as long as the table holds the handle.
    explicit KeyringHandle(std::unique_ptr<SecretSession> session) : session_(std::move(session)) {}

    platform::Result<std::optional<std::string>> lookup(std::string_view entry) {
        // The lock keeps calls that reach the same handle from overlapping on its session.
        std::lock_guard lock(mutex_);
        return session_->lookup(entry);
    }
    platform::Result<void> store(std::string_view entry, std::string_view value) {
        std::lock_guard lock(mutex_);
        return session_->store(entry, value);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<SecretSession> session_;
};

// The value to keep: a text, refused without repeating what was sent, since it may be the secret.
std::expected<std::string, std::string> read_secret_argument(const lib::Call& call) {
    auto value = lib::read_value_argument(call, "value");
    if (!value) return platform::propagate(value);
    // The refusal names only the argument and what was expected, never the value sent.
    if (!(*value)->is_string()) return std::unexpected(lib::invalid_args(call, "value", "expected a string"));
    return std::string((*value)->get_string());
}

class KeyringCalls final : public CallHandler {
public:
    KeyringCalls(SecretStorageOpener open_storage, std::shared_ptr<ResourceTable> resources)
        : open_storage_(std::move(open_storage)), resources_(std::move(resources)) {}

    lib::Answer answer(std::string_view command, const lib::Call& call) override {
        if (command == "open") {
            auto session = open_storage_();
            // The answer is a failure text carrying the opener's reason, and no id is added.
            if (!session) return std::unexpected("cannot open the key storage: " + session.error().outermost());
            return std::to_string(resources_->add(std::make_shared<KeyringHandle>(std::move(*session))));
        }
        if (command != "get" && command != "set") return unknown_operation("keyring", command);

        // Both rid and key are read and checked before the handle is looked up, so argument errors
        // are reported first.
        auto rid = lib::read_unsigned_argument(call, "rid", std::numeric_limits<ResourceId>::max());
        if (!rid) return platform::propagate(rid);
        // The storage's C interface would take a name with a NUL for the entry before the NUL.
        auto key = services::read_name_argument(call, "key", "the entry name");
        if (!key) return platform::propagate(key);
        const auto handle = resources_->get<KeyringHandle>(static_cast<ResourceId>(*rid));
        // An id under which the table gives no KeyringHandle is answered with the unknown-resource
        // text.
        if (!handle) return std::unexpected(unknown_resource_text(*rid));

        if (command == "get") {
            auto value = handle->lookup(*key);
            if (!value)
                return std::unexpected("cannot read the key storage entry " + *key + ": " + value.error().outermost());
            // A missing entry is answered as JSON null, a present one as a quoted JSON string.
            return *value ? platform::json::quote(**value) : std::string("null");
        }
        // The value is read only for `set`, after the key and the handle have passed, so a `set`
        // on an unknown id fails before its value is looked at.
        auto value = read_secret_argument(call);
        if (!value) return platform::propagate(value);
        if (auto stored = handle->store(*key, *value); !stored)
            return std::unexpected("cannot write the key storage entry " + *key + ": " + stored.error().outermost());
        return null_answer();
    }

private:
    SecretStorageOpener open_storage_;
    std::shared_ptr<ResourceTable> resources_;
};

} // namespace

std::unique_ptr<Service> make_keyring_service(SecretStorageOpener open_storage,
                                              std::shared_ptr<ResourceTable> resources) {
    // One worker: D-Bus calls may block, and a `set` stays ahead of the `get` that follows it.
    return std::make_unique<WorkerService>(
        "keyring", 1, std::make_unique<KeyringCalls>(std::move(open_storage), std::move(resources)));
}

} // namespace corvellan::shell

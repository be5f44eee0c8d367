/*
 * Answers the page's "store" commands. `load` and `get_store` turn a name into a file in the
 * application data folder and answer the id of its store. Every other command first looks its
 * `rid` up in the shared resource table as a Store. `loaded_` maps each file to the id it was
 * loaded under, so loading one file twice gives the same store. An entry whose store was closed is
 * dropped when next looked up.
 */
#include "shell/services/store/store_service.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/json/json_writer.hpp"
#include "shell/services/service_answers.hpp"
#include "shell/services/store/settings_store.hpp"
#include "shell/services/worker_service.hpp"

#include <limits>
#include <map>
#include <mutex>

namespace corvellan::shell {
namespace {

using store::Store;

class StoreCalls final : public CallHandler {
public:
    StoreCalls(DataFolderLocator data_folder, std::shared_ptr<ResourceTable> resources)
        : data_folder_(std::move(data_folder)), resources_(std::move(resources)) {}

    lib::Answer answer(std::string_view command, const lib::Call& call) override {
        if (command == "load") return load(call);
        if (command == "get_store") return find_loaded(call);

        // The id may be no larger than ResourceId's maximum, so the cast below cannot cut it. An
        // id naming another kind of resource gets the same unknown-id answer as an unknown one.
        auto rid = lib::read_unsigned_argument(call, "rid", std::numeric_limits<ResourceId>::max());
        if (!rid) return platform::propagate(rid);
        const auto store = resources_->get<Store>(static_cast<ResourceId>(*rid));
        if (!store) return std::unexpected(unknown_resource_text(*rid));

        if (command == "get" || command == "set" || command == "has" || command == "delete") {
            auto key = lib::read_string_argument(call, "key");
            if (!key) return platform::propagate(key);
            if (command == "get") {
                const auto value = store->get(*key);
                // Answers a pair of value and presence, so a stored null and a missing key differ:
                // ["null" stored] gives [null,true], a missing key [null,false].
                return "[" + (value ? store::json_text(*value) : std::string("null")) + "," +
                       (value ? "true" : "false") + "]";
            }
            if (command == "set") {
                auto value = lib::read_value_argument(call, "value");
                if (!value) return platform::propagate(value);
                // A value nesting too deep is refused by the store, and that refusal's outermost
                // message is the answer.
                auto stored = store->set(*key, **value);
                return stored ? null_answer() : failed(stored.error());
            }
            // "has" and "delete" share one answer shape: whether the key was there.
            const bool found = command == "has" ? store->has(*key) : store->erase(*key);
            return std::string(found ? "true" : "false");
        }
        if (command == "clear" || command == "reset") {
            // No store is given defaults, so resetting one empties it as clearing does.
            store->clear();
            return null_answer();
        }
        if (command == "keys" || command == "values" || command == "entries") return listing(command, *store);
        // Counts a copy of the entries taken under the store's lock.
        if (command == "length") return std::to_string(store->entries().size());
        if (command == "reload") {
            auto reloaded = store->reload();
            return reloaded ? null_answer() : failed(reloaded.error());
        }
        if (command == "save") {
            auto saved = store->save();
            return saved ? null_answer() : failed(saved.error());
        }
        return unknown_operation("store", command);
    }

private:
    std::expected<std::filesystem::path, std::string> read_store_file(const lib::Call& call) const {
        auto name = lib::read_string_argument(call, "path");
        if (!name) return platform::propagate(name);
        auto folder = data_folder_();
        if (!folder) return std::unexpected("cannot find the application data folder: " + folder.error().outermost());
        auto file = store::store_file(*folder, *name);
        if (!file) return std::unexpected(file.error().outermost());
        return std::move(*file);
    }

    // The id of the store already loaded from `file`, if it is still open.
    std::optional<ResourceId> loaded(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        const auto found = loaded_.find(file);
        if (found == loaded_.end()) return std::nullopt;
        // A closed id no longer yields a Store, so its entry goes and the next load reads the file
        // again.
        if (!resources_->get<Store>(found->second)) {
            loaded_.erase(found);
            return std::nullopt;
        }
        return found->second;
    }

    lib::Answer load(const lib::Call& call) {
        auto file = read_store_file(call);
        if (!file) return platform::propagate(file);
        // A file already loaded answers its existing id without reading the file, so changes not
        // yet saved in that store are kept.
        if (const auto rid = loaded(*file)) return std::to_string(*rid);
        auto store = Store::load(*file);
        if (!store) return failed(store.error());
        // The table is updated before this object's lock is taken; the two locks are never held
        // together.
        const ResourceId rid = resources_->add(std::move(*store));
        std::lock_guard lock(mutex_);
        loaded_[*file] = rid;
        return std::to_string(rid);
    }

    lib::Answer find_loaded(const lib::Call& call) {
        auto file = read_store_file(call);
        if (!file) return platform::propagate(file);
        const auto rid = loaded(*file);
        // Never loads: a file not loaded, or whose store was closed, answers null.
        return rid ? std::to_string(*rid) : std::string("null");
    }

    static lib::Answer listing(std::string_view command, const Store& store) {
        // Works on a copy, so the store is not locked while the answer is written. Values go
        // through json_text to stay valid JSON. For entries {"a":1}, keys gives ["a"], values [1]
        // and entries [["a",1]].
        const auto entries = store.entries();
        platform::json::Writer out;
        out.begin_array();
        for (const auto& [key, value] : entries) {
            if (command == "keys") {
                out.string(key);
            } else if (command == "values") {
                out.raw(store::json_text(value));
            } else {
                out.begin_array().string(key).raw(store::json_text(value)).end_array();
            }
        }
        return out.end_array().take();
    }

    DataFolderLocator data_folder_;
    std::shared_ptr<ResourceTable> resources_;
    std::mutex mutex_;
    std::map<std::filesystem::path, ResourceId> loaded_;
};

} // namespace

std::unique_ptr<Service> make_store_service(DataFolderLocator data_folder, std::shared_ptr<ResourceTable> resources) {
    // One worker: the calls of a page take effect in the order it made them.
    return std::make_unique<WorkerService>("store", 1,
                                           std::make_unique<StoreCalls>(std::move(data_folder), std::move(resources)));
}

} // namespace corvellan::shell

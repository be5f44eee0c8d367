/*
 * Stores and looks up text secrets in the Secret Service through libsecret, each keyed by one
 * string attribute under a schema named by the caller. secret_service_storage builds the schema
 * once and returns an opener. Every call of the opener connects to the service afresh. It wraps
 * that connection, the shared schema and the program name in a session whose lookup and store
 * calls block until the service answers.
 */
#include "shell/gtk/secret_service_storage.hpp"

#include "shell/gtk/gerror_ptr.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace corvellan::shell {
namespace {

// The attribute that names an entry ("api_key").
constexpr const char* entry_attribute = "entry";

// Deleters that let unique and shared pointers hand libsecret and GLib objects back through their
// own release calls.
struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The attributes borrow `entry`, which must outlive them.
AttributesPtr attributes_for(const std::string& entry) {
    // g_str_hash and g_str_equal compare keys by content; no free functions are given, so the
    // table owns neither key nor value.
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(entry_attribute), const_cast<char*>(entry.c_str()));
    return attributes;
}

class LibsecretSession final : public SecretSession {
public:
    LibsecretSession(GObjectPtr<SecretService> service, std::shared_ptr<SecretSchema> schema, std::string program_name)
        : service_(std::move(service)), schema_(std::move(schema)), program_name_(std::move(program_name)) {}

    platform::Result<std::optional<std::string>> lookup(std::string_view entry) override {
        const std::string name(entry);
        const auto attributes = attributes_for(name);
        GError* raw_error = nullptr;
        ValuePtr value(
            secret_service_lookup_sync(service_.get(), schema_.get(), attributes.get(), nullptr, &raw_error));
        if (GErrorPtr error(raw_error); error) return platform::fail(error_message(error));
        // A null value with no error means there is no entry of that name: an empty optional, not
        // a failure.
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The length from secret_value_get bounds the copy, so the text is taken as stored,
        // embedded zero bytes included.
        return std::optional<std::string>(std::string(bytes, length));
    }

    platform::Result<void> store(std::string_view entry, std::string_view value) override {
        const std::string name(entry);
        const auto attributes = attributes_for(name);
        // The label shown in keyring tools is the program name and the entry, for example "Notes:
        // api_key".
        const std::string label = program_name_ + ": " + name;
        ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
        GError* raw_error = nullptr;
        const gboolean stored =
            secret_service_store_sync(service_.get(), schema_.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), secret.get(), nullptr, &raw_error);
        if (GErrorPtr error(raw_error); error) return platform::fail(error_message(error));
        // A false result with no GError is still reported as a failure.
        if (!stored) return platform::fail("the Secret Service did not keep the entry");
        return {};
    }

private:
    GObjectPtr<SecretService> service_;
    std::shared_ptr<SecretSchema> schema_;
    std::string program_name_;
};

} // namespace

SecretStorageOpener secret_service_storage(std::string schema_name, std::string program_name) {
    // The schema has one string attribute, the entry name. The shared pointer releases it with
    // secret_schema_unref once the opener and every session have let go.
    std::shared_ptr<SecretSchema> schema(secret_schema_new(schema_name.c_str(), SECRET_SCHEMA_NONE, entry_attribute,
                                                           SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr),
                                         SchemaUnref{});
    return [schema, program_name = std::move(program_name)]() -> platform::Result<std::unique_ptr<SecretSession>> {
        GError* raw_error = nullptr;
        // A service object of its own per session, so that a session opened after the storage
        // came back (or after a restart of the keyring daemon) does not reuse a dead one.
        GObjectPtr<SecretService> service(static_cast<SecretService*>(
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error)));
        // A null service with no GError is also a failure; error_message then gives "unknown
        // error".
        if (GErrorPtr error(raw_error); error || !service)
            return platform::fail("no Secret Service answers on the session bus (" + error_message(error) + ")");
        // Losing the session bus must end the key storage's calls, not the program.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
        // Each session shares the schema and keeps its own copy of the program name.
        return std::make_unique<LibsecretSession>(std::move(service), schema, program_name);
    };
}

} // namespace corvellan::shell

/*
 * Builds the shell's services from the app context and registers them on the application builder.
 * The grant's "fs" and "opener" scopes are parsed first, so a malformed scope fails the call
 * before any service is registered. The file scope, its admitted paths and one resource table are
 * then handed to the services that share them. The updater gets settings drawn from the context's
 * build settings and package, and the key storage gets a Secret Service opener named after the
 * identifier.
 */
#include "shell/gtk/desktop_services.hpp"

#include "platform/log/log.hpp"
#include "platform/os/known_folders.hpp"
#include "platform/os/paths.hpp"
#include "shell/acl/base_folders.hpp"
#include "shell/acl/file_scope.hpp"
#include "shell/acl/url_scope.hpp"
#include "shell/gtk/secret_service_storage.hpp"
#include "shell/gtk/services/dialog_service.hpp"
#include "shell/gtk/services/opener_service.hpp"
#include "shell/gtk/services/process_service.hpp"
#include "shell/services/fs/fs_service.hpp"
#include "shell/services/keyring/keyring_service.hpp"
#include "shell/services/resource_table.hpp"
#include "shell/services/store/store_service.hpp"
#include "shell/services/updater/updater_service.hpp"

#include <memory>
#include <string>

namespace corvellan::shell {
namespace {

// Fills the updater's settings from the context; `options` is read only in builds with test hooks,
// hence the attribute.
updater::UpdaterSettings updater_settings(const AppContext& context, [[maybe_unused]] const ServiceOptions& options) {
    // Without a cache folder the program still starts; only a download then fails.
    auto cache = platform::cache_dir();
    if (!cache) log::warn(log::target::lib, "updates cannot be downloaded: {}", cache.error().describe());
    updater::UpdaterSettings settings;
    settings.endpoints = {context.settings.update_endpoint};
    settings.pubkey = context.settings.update_pubkey;
    settings.current_version = context.package.version;
    settings.package_name = context.package.crate_name;
    if (cache) settings.cache_folder = platform::join_path(*cache, context.config.identifier);
    // /proc/self/exe names the running program's own file on Linux.
    settings.executable = "/proc/self/exe";
#ifdef CORVELLAN_TEST_HOOKS
    settings.trust_anchor = options.trust_anchor;
#endif
    return settings;
}

} // namespace

platform::Result<void> register_shell_services(ApplicationBuilder& builder, const AppContext& context,
                                               const ServiceOptions& options) {
    const std::string& identifier = context.config.identifier;
    auto admitted = std::make_shared<AdmittedPaths>();
    auto files = FileScope::from(context.grant->scope("fs"), system_base_folders(identifier), admitted);
    if (!files) return platform::fail(std::move(files.error()));
    auto file_scope = std::make_shared<const FileScope>(std::move(*files));
    auto addresses = UrlScope::from(context.grant->scope("opener"));
    if (!addresses) return platform::fail(std::move(addresses.error()));
    auto resources = std::make_shared<ResourceTable>();

    builder.service(updater::make_updater_service(updater_settings(context, options), &updater::send_to_calling_page));
    builder.service(make_process_service());
    builder.service(make_opener_service(std::move(*addresses), file_scope));
    builder.service(make_dialog_service(admitted));
    builder.service(make_fs_service(file_scope, resources));
    builder.service(make_store_service(
        [identifier]() -> platform::Result<std::filesystem::path> {
            auto base = platform::local_data_dir();
            if (!base) return platform::fail(std::move(base.error()));
            return platform::join_path(*base, identifier);
        },
        resources));
    // The identifier names the Secret Service schema, and the product name prefixes each entry's
    // label.
    builder.service(make_keyring_service(secret_service_storage(identifier, context.config.product_name), resources));
    return {};
}

} // namespace corvellan::shell

// The configuration built into the program: identity, the one window, the security policy, the
// build and bundle sections and the updater's entry.
#include "shell/config.hpp"

#include "config/build_settings.hpp"
#include "config/identity.hpp"

namespace corvellan::shell {

// Everything here is a literal or an identity constant except the updater's single endpoint and
// public key, which come from the build settings. There is one main window, 1280 × 900 and
// centred, loading index.html under the product name; its optional position and size limits stay
// unset. The policy text is the same one the start-up reference copies in two halves.
AppConfig built_in_config(const config::BuildSettings& settings) {
    return AppConfig{
        .product_name = std::string(identity::product_name),
        .version = std::string(identity::version),
        .identifier = std::string(identity::identifier),
        .main_binary_name = std::nullopt,
        .windows = {WindowConfig{
            .label = "main",
            .url = "index.html",
            .title = std::string(identity::product_name),
            .width = 1280,
            .height = 900,
            .center = true,
            .x = std::nullopt,
            .y = std::nullopt,
            .min_width = std::nullopt,
            .min_height = std::nullopt,
            .max_width = std::nullopt,
            .max_height = std::nullopt,
            .create = true,
            .visible = true,
            .focus = true,
            .focusable = true,
            .resizable = true,
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .decorations = true,
            .shadow = true,
            .fullscreen = false,
            .maximized = false,
            .transparent = false,
            .always_on_top = false,
            .always_on_bottom = false,
            .visible_on_all_workspaces = false,
            .skip_taskbar = false,
            .content_protected = false,
            .drag_drop_enabled = true,
            .incognito = false,
            .zoom_hotkeys_enabled = false,
            .javascript_disabled = false,
            .use_https_scheme = false,
            .browser_extensions_enabled = false,
            .allow_link_preview = true,
        }},
        .security =
            SecurityConfig{
                .csp = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                       "script-src 'self'; connect-src 'self'; media-src 'self' blob: data:;",
                .dangerous_disable_asset_csp_modification = false,
                .freeze_prototype = false,
                .asset_protocol_enabled = false,
                .isolation_pattern = false,
            },
        .build =
            BuildConfig{
                .dev_url = "http://localhost:1420/",
                .frontend_dist = "../dist",
            },
        .bundle =
            BundleConfig{
                .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"},
            },
        .updater =
            UpdaterConfig{
                .active = true,
                .dialog = true,
                .endpoints = {settings.update_endpoint},
                .pubkey = settings.update_pubkey,
            },
        .with_global_script_interface = false,
    };
}

// The name comes from the product name and crate_name from the short name, so these can differ
// only if those two identity constants do.
PackageInfo built_in_package_info() {
    return PackageInfo{
        .name = std::string(identity::product_name),
        // Read from the configuration's version text when the context is built.
        .version = {},
        .authors = std::string(identity::authors),
        .description = std::string(identity::description),
        .crate_name = std::string(identity::short_name),
    };
}

} // namespace corvellan::shell

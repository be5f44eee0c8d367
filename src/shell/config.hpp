#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::config {
struct BuildSettings;
} // namespace corvellan::config

namespace corvellan::shell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend auto operator<=>(const SemanticVersion&, const SemanticVersion&) = default;
};

// What of a version text decides its precedence: the three numbers and the pre-release identifiers
// in order. The build metadata is checked and dropped, as it never counts.
struct SemanticVersionParts {
    SemanticVersion core;
    std::vector<std::string> pre_release;
};

// "1.0.2" and the like: three dot-separated decimal numbers without leading zeros, optionally
// followed by a "-pre-release" and/or "+build" part of dot-separated identifiers (ASCII letters,
// digits and hyphens; a pre-release's numeric ones without leading zeros). The one reader of
// version texts: the updater's versions are read by it too.
[[nodiscard]] std::optional<SemanticVersionParts> parse_semantic_version_parts(std::string_view text);

// The same form, answering the numbers alone.
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// One window of the configuration, under the keys of its window settings. Absent options keep the
// shell's defaults.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    bool center = false;
    std::optional<double> x, y;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    bool use_https_scheme = false;
    bool browser_extensions_enabled = false;
    bool allow_link_preview = true;
};

struct SecurityConfig {
    // The content security policy of every HTML page the shell serves; hash and nonce sources are
    // added per page.
    std::string csp;
    bool dangerous_disable_asset_csp_modification = false;
    bool freeze_prototype = false;
    bool asset_protocol_enabled = false;
    bool isolation_pattern = false;
};

struct BuildConfig {
    std::string dev_url;
    std::string frontend_dist;
};

struct BundleConfig {
    std::vector<std::string> icons;
};

struct UpdaterConfig {
    bool active = true;
    bool dialog = true;
    std::vector<std::string> endpoints;
    // Base64 of the two-line minisign public-key text.
    std::string pubkey;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BuildConfig build;
    BundleConfig bundle;
    UpdaterConfig updater;
    bool with_global_script_interface = false;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// 16 x 16 pixels, RGBA, rows from the top, alpha not premultiplied.
struct WindowIcon {
    static constexpr int size = 16;
    std::array<std::uint8_t, size * size * 4> rgba{};
};

// The values built into the program (config/), each call a fresh copy; the updater's entry (its
// endpoint and public key) comes from `settings`, the build settings of this run.
[[nodiscard]] AppConfig built_in_config(const config::BuildSettings& settings);
[[nodiscard]] PackageInfo built_in_package_info();
[[nodiscard]] const WindowIcon& default_window_icon();

} // namespace corvellan::shell

#include "shell/services/updater/download.hpp"

#include "platform/os/files.hpp"

#include <span>
#include <system_error>

namespace corvellan::shell::updater {
namespace {

constexpr std::string_view package_what = "update package";

} // namespace

platform::Result<DownloadedPackage> download_package(const platform::http::Client& client, const std::string& url,
                                                     const std::filesystem::path& cache_folder,
                                                     const Transport& transport, const DownloadObserver& observer,
                                                     std::stop_token stop) {
    using platform::fail;
    if (auto https = require_https(url, "update package address"); !https) return fail(std::move(https.error()));

    std::error_code code;
    std::filesystem::create_directories(cache_folder, code);
    if (code)
        return fail(
            platform::Error::from_system(code).add_context("Cannot create the cache folder " + cache_folder.string()));
    auto folder = platform::TemporaryFolder::create_in(cache_folder, "update-");
    if (!folder)
        return fail(
            std::move(folder.error()).add_context("Cannot create the download folder in " + cache_folder.string()));
    // The package takes its name only once it is whole; it then lives and dies with its folder.
    const std::filesystem::path path = folder->path() / "package";
    auto file = platform::PartialFile::create(path);
    if (!file) return fail(std::move(file.error()).add_context("Cannot create the download file"));

    auto response = client.send(updater_request(url, transport), stop);
    if (!response) return fail(request_failure(std::move(response.error()), package_what));
    if (response->status() < 200 || response->status() >= 300) return fail(status_failure(*response, package_what));

    if (observer.started) observer.started(response->content_length());
    for (;;) {
        auto chunk = response->next_chunk(stop);
        if (!chunk) return fail(std::move(chunk.error()).add_context("The update package download failed"));
        if (!*chunk) break;
        const auto& bytes = **chunk;
        auto written = file->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!written) return fail(std::move(written.error()).add_context("Cannot write the update package"));
        if (observer.progress) observer.progress(bytes.size());
    }
    using enum std::filesystem::perms;
    if (auto kept = file->commit(owner_read | owner_write); !kept)
        return fail(std::move(kept.error()).add_context("Cannot write the update package"));
    return DownloadedPackage(std::move(*folder), path);
}

} // namespace corvellan::shell::updater

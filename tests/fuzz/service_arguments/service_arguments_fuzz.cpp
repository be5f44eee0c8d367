// The page's arguments to the shell services, read by each service's own readers. The first byte
// picks the reader; the rest is the arguments' JSON object. Each reader is checked against a model
// of what the page may send, written apart from it: the dialog's options (and its file filters
// against a file name), path arguments under a file scope, the opener's address test against the
// grant's patterns, the key storage, the settings store and the file service through their
// services, and the updater's progress-channel argument and resource ids. What reads is exactly
// what was sent; a refusal names the first argument that cannot be used, in the command table's
// words; a secret never appears in an error; a value set reads back as itself.

#include "fuzz_check.hpp"
#include "json_compare.hpp"
#include "lib/contract/arguments.hpp"
#include "shell/acl/file_scope.hpp"
#include "shell/acl/grant.hpp"
#include "shell/acl/url_scope.hpp"
#include "shell/services/dialog/dialog_arguments.hpp"
#include "shell/services/fs/fs_service.hpp"
#include "shell/services/keyring/keyring_service.hpp"
#include "shell/services/opener/opener_calls.hpp"
#include "shell/services/path_arguments.hpp"
#include "shell/services/store/store_service.hpp"
#include "shell/services/updater/progress_channel.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

using corvellan::fuzz::require;
using corvellan::fuzz::whole_number;
namespace json = boost::json;
namespace lib = corvellan::lib;
namespace shell = corvellan::shell;
namespace stdfs = std::filesystem;

// ---- calls ----

struct Probe {
    // The call as a reader or service receives it: the command name, the argument object and a
    // responder wired to the promise behind `answer`.
    lib::Call call;
    // Becomes ready once the responder passes an answer; call_service and check_opener wait for it
    // with a time limit, so a call never answered fails a check instead of blocking.
    std::future<lib::Answer> answer;
};

// Readers that only inspect arguments use just `call` and leave `answer` untouched; services
// answer through the responder, which fulfils the future.
CORVELLAN_FUZZ_UNGUIDED Probe make_call(std::string name, json::object args) {
    // The promise is shared with the responder's lambda, so it lives as long as the service holds
    // the responder, even after the Probe returned here has been moved or dropped.
    auto promise = std::make_shared<std::promise<lib::Answer>>();
    auto answer = promise->get_future();
    lib::Responder responder([promise](lib::Answer a) { promise->set_value(std::move(a)); });
    return Probe{lib::Call{std::move(name), std::move(args), std::move(responder)}, std::move(answer)};
}

// Invokes one command with the window label "main" and the page "fuzz-page", then waits up to 20
// seconds; a call that never answers becomes a failed check rather than a hang.
CORVELLAN_FUZZ_UNGUIDED lib::Answer call_service(shell::Service& service, std::string command, json::object args) {
    // `command` is copied here because the same name is passed to invoke on the next line.
    auto probe = make_call(command, std::move(args));
    service.invoke(command, shell::ServiceCall{std::move(probe.call), "main", "fuzz-page"});
    require(probe.answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready, "every call is answered");
    return probe.answer.get();
}

// The start of every argument refusal as the checks expect it: key `path` with command `mkdir`
// gives "invalid args `path` for command `mkdir`: ". Checks compare only this prefix unless they
// also model the reason that follows.
CORVELLAN_FUZZ_UNGUIDED std::string prefix_of(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// ---- the shared scratch world ----

class World {
public:
    // Builds one scratch world: a fresh temp folder whose "data" subfolder is the only base folder
    // the file scope resolves, an opener limited to the built-in grant's opener scope, and
    // keyring, store and file services that share one resource table, so close() reaches ids
    // handed out by any of them.
    World() {
        std::string name = (stdfs::temp_directory_path() / "service_arguments_fuzz.XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed and
        // afterwards holds the folder's real name.
        require(::mkdtemp(name.data()) != nullptr, "a scratch folder");
        // The canonical form of the root is kept, so data() and every path built from it contain
        // no symlink or relative part.
        root_ = stdfs::canonical(name);
        data_ = root_ / "data";
        stdfs::create_directories(data_);
        auto grant = shell::built_in_grant();
        require(grant.has_value(), "the built-in grant resolves");
        auto addresses = shell::UrlScope::from(grant->scope("opener"));
        require(addresses.has_value(), "the opener's scope reads");
        shell::ServiceScope files;
        // The single file rule admits anything under the AppData base folder, which the resolver
        // below maps to root/data; every other base folder resolves to nothing.
        files.allow.push_back(json::object{{"path", "$APPDATA/**"}});
        auto scope = shell::FileScope::from(
            &files,
            [root = root_](shell::BaseFolder folder) -> std::optional<stdfs::path> {
                if (folder == shell::BaseFolder::AppData) return root / "data";
                return std::nullopt;
            },
            nullptr);
        require(scope.has_value(), "the file scope reads");
        scope_ = std::make_shared<const shell::FileScope>(std::move(*scope));
        resources_ = std::make_shared<shell::ResourceTable>();
        // The launcher records addresses instead of opening them, and the executor runs each task
        // at once on the calling thread rather than deferring it.
        opener_.emplace(std::move(*addresses), scope_, std::make_unique<RecordingLauncher>(*this),
                        [](std::move_only_function<void()> task) { task(); });
        // Every open of the keyring gets a new Session over World::entries, so whatever the
        // service stores stays visible to check_keyring through that map.
        keyring_ = shell::make_keyring_service([this] { return open_storage(); }, resources_);
        // The store keeps its files in the same data folder the file scope covers.
        store_ = shell::make_store_service(
            [root = root_]() -> corvellan::platform::Result<stdfs::path> { return root / "data"; }, resources_);
        fs_ = shell::make_fs_service(scope_, resources_);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    // The world is a function-local static, so this runs at process exit; the services are reset
    // before the scratch folder is removed, and a failure to remove it is ignored.
    ~World() {
        fs_.reset();
        store_.reset();
        keyring_.reset();
        std::error_code ignored;
        stdfs::remove_all(root_, ignored);
    }

    [[nodiscard]] const stdfs::path& data() const { return data_; }
    // Closes an id in the table all three services share; check_keyring, check_store's inputs and
    // the line reader in check_fs_reading rely on this to release what they opened.
    void close(std::uint64_t rid) { resources_->close(static_cast<shell::ResourceId>(rid)); }
    const shell::FileScope& scope() const { return *scope_; }
    shell::opener::OpenerCalls& opener() { return *opener_; }
    shell::Service& keyring() { return *keyring_; }
    shell::Service& store() { return *store_; }
    shell::Service& fs() { return *fs_; }

    // Addresses the launcher received, in order; it persists across inputs, so check_opener clears
    // it before each call.
    std::vector<std::string> opened;
    // The key storage's entries, as the service handed them over.
    std::mutex entries_mutex;
    // Every read or write, whether from Session or from check_keyring, takes entries_mutex first.
    std::map<std::string, std::string> entries;

private:
    // Records each address and reports success without opening anything; reveal reports success
    // without acting on the path.
    class RecordingLauncher final : public shell::opener::Launcher {
    public:
        explicit RecordingLauncher(World& world) : world_(world) {}
        void open_address(const std::string& url, Done done) override {
            world_.opened.push_back(url);
            done({});
        }
        void reveal(const stdfs::path&, Done done) override { done({}); }

    private:
        World& world_;
    };

    // Key storage over World::entries: lookup answers an empty optional for an unknown entry, and
    // store overwrites any earlier value under the same name.
    class Session final : public shell::SecretSession {
    public:
        explicit Session(World& world) : world_(world) {}
        corvellan::platform::Result<std::optional<std::string>> lookup(std::string_view entry) override {
            std::lock_guard lock(world_.entries_mutex);
            const auto found = world_.entries.find(std::string(entry));
            if (found == world_.entries.end()) return std::optional<std::string>();
            return std::optional<std::string>(found->second);
        }
        corvellan::platform::Result<void> store(std::string_view entry, std::string_view value) override {
            std::lock_guard lock(world_.entries_mutex);
            world_.entries[std::string(entry)] = std::string(value);
            return {};
        }

    private:
        World& world_;
    };

    // Each open hands out a new Session; all of them share the one entries map.
    corvellan::platform::Result<std::unique_ptr<shell::SecretSession>> open_storage() {
        return std::unique_ptr<shell::SecretSession>(std::make_unique<Session>(*this));
    }

    stdfs::path root_;
    stdfs::path data_;
    // Shared by the opener, the file service and check_path, so all three judge paths by the same
    // scope.
    std::shared_ptr<const shell::FileScope> scope_;
    std::shared_ptr<shell::ResourceTable> resources_;
    // Optional so it can be built in the constructor body, once the address scope and file scope
    // it takes exist.
    std::optional<shell::opener::OpenerCalls> opener_;
    std::unique_ptr<shell::Service> keyring_;
    std::unique_ptr<shell::Service> store_;
    std::unique_ptr<shell::Service> fs_;
};

// Built on first use and kept for the whole process, so the scratch folder, the store's file and
// the stored entries carry over from one fuzz input to the next.
World& world() {
    static World instance;
    return instance;
}

// ---- models ----

// A field that may be left out or null.
CORVELLAN_FUZZ_UNGUIDED const json::value* present(const json::object& object, std::string_view field) {
    // An absent field and a JSON null are treated alike: both give nullptr.
    const auto* value = object.if_contains(field);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// The first field of `options`, in reading order, whose value the reader may not take; empty when
// all can be read.
CORVELLAN_FUZZ_UNGUIDED std::string first_bad_option(const json::object& options, bool with_flags) {
    // Fields are tested in the reader's order, flags first, then filters, then the texts, because
    // a refusal must name the first bad one. For save (with_flags false) the flags are never
    // looked at.
    if (with_flags) {
        for (std::string_view flag : {"multiple", "directory"})
            if (const auto* v = present(options, flag); v && !v->is_bool()) return std::string(flag);
    }
    if (const auto* filters = present(options, "filters")) {
        if (!filters->is_array()) return "filters";
        for (const auto& item : filters->get_array()) {
            // Any malformed entry is reported as the whole `filters` field, never by an inner key;
            // e.g. {"name":"x"} without extensions, or an extensions list holding a number, both
            // give "filters".
            if (!item.is_object()) return "filters";
            const auto* name = present(item.get_object(), "name");
            const auto* extensions = present(item.get_object(), "extensions");
            if (!name || !name->is_string() || !extensions || !extensions->is_array()) return "filters";
            for (const auto& extension : extensions->get_array())
                if (!extension.is_string()) return "filters";
        }
    }
    for (std::string_view text : {"defaultPath", "title"})
        if (const auto* v = present(options, text); v && !v->is_string()) return std::string(text);
    return {};
}

CORVELLAN_FUZZ_UNGUIDED bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lowers only A to Z; bytes from 0x80 up pass unchanged, which is why the filter model gives up on
// text that is not ASCII.
CORVELLAN_FUZZ_UNGUIDED std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Runs only after the reader accepted the options, so first_bad_option has already found every
// filter an object with a text name and an array of texts; the get_ and at calls below rely on
// that. `args` is passed whole because the optional "probe" file name sits beside "options", not
// inside it.
template <class Options>
CORVELLAN_FUZZ_UNGUIDED void check_common(const Options& read, const json::object& options, const json::object& args) {
    const auto* filters = present(options, "filters");
    require(read.filters.size() == (filters ? filters->get_array().size() : 0), "every filter is read");
    for (std::size_t i = 0; i < read.filters.size(); ++i) {
        const auto& sent = filters->get_array()[i].get_object();
        require(read.filters[i].name == sent.at("name").get_string(), "a filter's name reads as sent");
        const auto& extensions = sent.at("extensions").get_array();
        require(read.filters[i].extensions.size() == extensions.size(), "a filter's extensions read as sent");
        for (std::size_t k = 0; k < extensions.size(); ++k)
            require(read.filters[i].extensions[k] == extensions[k].get_string(), "an extension reads as sent");
        // The filter against a file name, where both are ASCII and the model can lower them.
        const auto* probe = present(args, "probe");
        // A missing, non-text or non-ASCII probe skips only the match test for this filter; the
        // name and extension checks above have already run.
        if (!probe || !probe->is_string() || !is_ascii(probe->get_string())) continue;
        const std::string name = ascii_lower(probe->get_string());
        bool expected = false;
        bool modelled = true;
        // A filter matches when an extension is "*" or the lowered name is longer than "." plus
        // the lowered extension and ends with it. E.g. probe "A.TXT" with "txt" gives "a.txt"
        // ending in ".txt", a match; a probe of just ".txt" does not match, since it is no longer
        // than the ending.
        for (const auto& extension : read.filters[i].extensions) {
            // One extension that is not ASCII leaves the whole filter unmodelled, so no
            // expectation is checked for it.
            if (!is_ascii(extension)) modelled = false;
            const std::string ending = "." + ascii_lower(extension);
            expected = expected || extension == "*" ||
                       (!extension.empty() && name.size() > ending.size() && name.ends_with(ending));
        }
        if (modelled)
            require(shell::dialog::filter_matches(read.filters[i], probe->get_string()) == expected,
                    "a file shows under a filter when its name ends in one of the extensions");
    }
    // An empty defaultPath must read as no path. The first comparison goes element by element, so
    // "a//b" equals a read path "a/b"; the second accepts an exact match of the native text.
    const auto* path = present(options, "defaultPath");
    const bool has_path = path && !path->get_string().empty();
    require(read.default_path.has_value() == has_path &&
                (!has_path || *read.default_path == path->get_string().c_str() ||
                 read.default_path->native() == path->get_string()),
            "the default path reads as sent, an empty one as none");
    // A title that is present is a text here, since first_bad_option refused any other kind.
    const auto* title = present(options, "title");
    require(read.title == (title ? std::optional<std::string>(title->get_string()) : std::nullopt),
            "the title reads as sent");
}

// `which` picks the command: 0 open, 1 save, 2 message. Only the argument readers run, so the
// probe's answer is never awaited.
CORVELLAN_FUZZ_UNGUIDED void check_dialog(const json::object& args, int which) {
    auto probe = make_call(which == 0 ? "open" : which == 1 ? "save" : "message", args);
    const auto& call = probe.call;
    // The message is required, so a null or absent one is refused, while title and kind may be
    // null or left out. The refusal names the first failing field in this order; e.g. {"title": 1}
    // is refused for `message`, not `title`.
    if (which == 2) {
        const auto read = shell::dialog::read_message_options(call);
        const auto* message = args.if_contains("message");
        const auto* title = present(args, "title");
        const auto* kind = present(args, "kind");
        std::string bad;
        if (!message || !message->is_string())
            bad = "message";
        else if (title && !title->is_string())
            bad = "title";
        else if (kind && (!kind->is_string() || (kind->get_string() != "info" && kind->get_string() != "warning" &&
                                                 kind->get_string() != "error")))
            bad = "kind";
        if (!bad.empty()) {
            require(!read && read.error().outermost().starts_with(prefix_of(bad, "message")),
                    "a message refusal names the first argument that cannot be used");
            return;
        }
        require(read.has_value(), "a message with readable arguments reads");
        require(read->message == message->get_string(), "the message reads as sent");
        require(read->title == (title ? std::optional<std::string>(title->get_string()) : std::nullopt),
                "the message's title reads as sent");
        // An absent or null kind reads as Info; any kind that gets here is one of the three
        // accepted texts, so the last branch stands for "error".
        const auto expected = !kind || kind->get_string() == "info" ? shell::dialog::MessageKind::Info
                              : kind->get_string() == "warning"     ? shell::dialog::MessageKind::Warning
                                                                    : shell::dialog::MessageKind::Error;
        require(read->kind == expected, "the message's kind reads as sent");
        return;
    }
    const std::string command = which == 0 ? "open" : "save";
    const auto* options = args.if_contains("options");
    // Returns true when the reader had to refuse and did, so the caller stops; false once the read
    // succeeded and its values remain to be checked. An absent or null options is refused, as only
    // an object is accepted.
    const auto check_refusal = [&](const auto& read) {
        if (!options || !options->is_object()) {
            require(!read && read.error().outermost().starts_with(prefix_of("options", command)),
                    "options that are not a map are refused");
            return true;
        }
        const std::string bad = first_bad_option(options->get_object(), which == 0);
        if (!bad.empty()) {
            // E.g. open with options {"multiple": "yes"} must fail with the `options` prefix
            // followed by "`multiple`".
            require(!read && read.error().outermost().starts_with(prefix_of("options", command) + "`" + bad + "`"),
                    "an options refusal names the first field that cannot be used");
            return true;
        }
        require(read.has_value(), "options that can be read are read");
        return false;
    };
    if (which == 0) {
        const auto read = shell::dialog::read_open_options(call);
        if (check_refusal(read)) return;
        const auto& sent = options->get_object();
        // An absent or null flag reads as false; a present one is a boolean by now, so get_bool
        // holds.
        const auto flag = [&](std::string_view name) {
            const auto* v = present(sent, name);
            return v && v->get_bool();
        };
        require(read->multiple == flag("multiple") && read->directory == flag("directory"), "the flags read as sent");
        check_common(*read, sent, args);
    } else {
        const auto read = shell::dialog::read_save_options(call);
        if (check_refusal(read)) return;
        check_common(*read, options->get_object(), args);
    }
}

// Compares elements from the front and is true when every element of `folder` starts `path`; e.g.
// /r/data/a.txt is inside /r/data, while /r/database is not, because elements compare whole, not
// as text.
CORVELLAN_FUZZ_UNGUIDED bool inside(const stdfs::path& path, const stdfs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

// Reads the argument as reveal_item_in_dir would and then authorizes it against the world's scope:
// it must be a text without NUL, it must read unchanged, a relative path is refused with its text
// in the reason, and an admitted absolute path must come back absolute and inside data().
CORVELLAN_FUZZ_UNGUIDED void check_path(const json::object& args) {
    auto probe = make_call("reveal_item_in_dir", args);
    const auto read = shell::read_path_argument(probe.call, "path");
    const auto* sent = args.if_contains("path");
    if (!sent || !sent->is_string()) {
        require(!read && read.error().outermost().starts_with(prefix_of("path", "reveal_item_in_dir")),
                "a path must be a text");
        return;
    }
    const std::string text(sent->get_string());
    // A NUL anywhere in the text is refused with this exact reason, before anything else about the
    // path is judged.
    if (text.find('\0') != std::string::npos) {
        require(!read && read.error().outermost() ==
                             prefix_of("path", "reveal_item_in_dir") + "the path holds a NUL character",
                "a path holding a NUL is refused");
        return;
    }
    require(read && read->native() == text, "a path reads as sent");
    const auto allowed = shell::authorize_path_argument(probe.call, "path", world().scope());
    if (!read->is_absolute()) {
        require(!allowed && allowed.error().outermost() == "path not allowed: " + text + " is not an absolute path",
                "a relative path is refused");
        return;
    }
    // Only where an admitted path lies is checked, not that it is spelled as sent.
    if (allowed)
        require(allowed->is_absolute() && inside(*allowed, world().data()), "an admitted path lies in scope");
    else
        require(allowed.error().outermost().starts_with("path not allowed: " + text),
                "a refusal names the path as sent");
}

// Runs open_url through the opener itself, so both the argument reader and the address test run,
// and the recording launcher shows whether anything reached the desktop.
CORVELLAN_FUZZ_UNGUIDED void check_opener(const json::object& args) {
    auto probe = make_call("open_url", args);
    world().opened.clear();
    world().opener().invoke("open_url", std::move(probe.call));
    require(probe.answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready, "open_url is answered");
    const auto answer = probe.answer.get();
    const auto* url = args.if_contains("url");
    if (!url || !url->is_string()) {
        require(!answer && answer.error().starts_with(prefix_of("url", "open_url")), "an address must be a text");
        require(world().opened.empty(), "nothing opens without an address");
        return;
    }
    const std::string address(url->get_string());
    const bool allowed = address.starts_with("mailto:") || address.starts_with("tel:") ||
                         address.starts_with("http://") || address.starts_with("https://");
    if (allowed) {
        // An opened address answers the JSON text null, and the launcher must have received
        // exactly that one address, unchanged.
        require(answer && *answer == "null", "an address on the list opens");
        require(world().opened.size() == 1 && world().opened[0] == address, "the desktop gets the address as sent");
    } else {
        require(!answer && answer.error() == "address not allowed: " + address, "an address off the list is refused");
        require(world().opened.empty(), "an address off the list never reaches the desktop");
    }
}

// The channel must be an object whose "channel" is an integer that whole_number accepts up to
// UINT64_MAX; any other shape must be refused under `onEvent`.
CORVELLAN_FUZZ_UNGUIDED void check_updater(const json::object& args) {
    auto probe = make_call("download_and_install", args);
    const auto channel = corvellan::shell::updater::read_channel_argument(probe.call, "onEvent");
    const auto* on_event = args.if_contains("onEvent");
    std::optional<std::uint64_t> expected;
    if (on_event && on_event->is_object()) {
        const auto* id = on_event->get_object().if_contains("channel");
        // Only the two integer kinds are tried; a double such as 1.0 leaves `expected` empty, so
        // the reader must refuse it.
        if (id && (id->is_uint64() || id->is_int64())) expected = whole_number(id, UINT64_MAX);
    }
    if (expected)
        require(channel && *channel == *expected, "a channel reads as the id sent");
    else
        require(!channel && channel.error().outermost().starts_with(prefix_of("onEvent", "download_and_install")),
                "a channel that is not {\"channel\": <id>} is refused");

    // Each resource id is read under both limits, 32-bit and 64-bit, with whole_number deciding
    // for each which values must read and which must be refused.
    for (const std::uint64_t max : {std::uint64_t{UINT32_MAX}, std::uint64_t{UINT64_MAX}}) {
        const auto rid = lib::read_unsigned_argument(probe.call, "rid", max);
        const auto model = whole_number(args.if_contains("rid"), max);
        if (model)
            require(rid && *rid == *model, "a resource id reads as the whole number sent");
        else
            require(!rid && rid.error().outermost().starts_with(prefix_of("rid", "download_and_install")),
                    "a resource id that is not a whole number in range is refused");
    }
}

// The open or load answer is read as a decimal id.
CORVELLAN_FUZZ_UNGUIDED std::uint64_t opened_id(lib::Answer answer) {
    require(answer.has_value(), "a session or store opens");
    return std::stoull(*answer);
}

// Each input opens a fresh session and closes it before returning. A rid sent by the page is used
// as sent; otherwise the new session's id is filled in.
CORVELLAN_FUZZ_UNGUIDED void check_keyring(json::object args) {
    const std::uint64_t rid = opened_id(call_service(world().keyring(), "open", {}));
    if (!args.contains("rid")) args["rid"] = rid;
    const auto* value = args.if_contains("value");
    const auto* key = args.if_contains("key");
    const auto set = call_service(world().keyring(), "set", args);
    if (!set) {
        // The same call with another text of the same length must be refused in the same words:
        // nothing of the secret reaches the refusal.
        if (value && value->is_string()) {
            json::object other = args;
            const std::string secret(value->get_string());
            // The replacement has the secret's length but starts with a different letter, e.g.
            // "Zab" becomes "YYY" and "abc" becomes "ZZZ"; identical refusal texts then show the
            // error carries nothing of the value.
            other["value"] = std::string(secret.size(), secret.starts_with('Z') ? 'Y' : 'Z');
            const auto again = call_service(world().keyring(), "set", other);
            require(!again && again.error() == set.error(), "a refusal never depends on the secret");
        }
        // The session is closed on the refusal path as well.
        world().close(rid);
        return;
    }
    // A successful set requires both key and value to be texts; the lines below rely on that.
    require(key && key->is_string() && value && value->is_string(), "only a text is kept under a text");
    {
        std::lock_guard lock(world().entries_mutex);
        const auto found = world().entries.find(std::string(key->get_string()));
        require(found != world().entries.end() && found->second == value->get_string(),
                "the storage keeps the entry under the name sent");
    }
    // get answers the stored value as JSON text, parsed here and compared as a JSON value with the
    // one sent.
    const auto got = call_service(world().keyring(), "get", json::object{{"rid", args.at("rid")}, {"key", *key}});
    require(got && json::parse(*got) == *value, "a value set reads back as itself");
    world().close(rid);
}

// A value as the store keeps it in its file: a NaN (what 0e400 reads as) as 0.
CORVELLAN_FUZZ_UNGUIDED json::value as_kept(json::value value) {
    // Walks objects and arrays, so a NaN at any depth becomes the integer 0, e.g. [1, {"a": NaN}]
    // becomes [1, {"a": 0}]; every other value is returned unchanged.
    if (auto* object = value.if_object())
        for (auto& member : *object) member.value() = as_kept(member.value());
    else if (auto* array = value.if_array())
        for (auto& element : *array) element = as_kept(element);
    else if (value.is_double() && std::isnan(value.get_double()))
        value = 0;
    return value;
}

// Any parse error counts as not JSON; the parsed value itself is discarded.
CORVELLAN_FUZZ_UNGUIDED bool is_json(std::string_view text) {
    boost::system::error_code failure;
    json::parse(text, failure);
    return !failure;
}

// The command named by the arguments' "cmd", when it is one of `known`.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> named_command(const json::object& args,
                                                                 std::initializer_list<std::string_view> known) {
    // Only an exact, case-sensitive match with a listed name counts, and the list's own name is
    // returned.
    const auto* cmd = args.if_contains("cmd");
    if (!cmd || !cmd->is_string()) return std::nullopt;
    for (auto name : known)
        if (cmd->get_string() == name) return std::string(name);
    return std::nullopt;
}

// Every input loads fuzz.json from the data folder, then either runs one named operation and
// checks that the store stays consistent, or sets a key and reads it back.
CORVELLAN_FUZZ_UNGUIDED void check_store(json::object args) {
    const std::uint64_t rid = opened_id(call_service(world().store(), "load", {{"path", "fuzz.json"}}));
    if (const auto command = named_command(args, {"get", "has", "delete", "clear", "reset", "keys", "values", "entries",
                                                  "length", "reload", "save", "get_store", "load"})) {
        // Any other operation, on the page's own rid when it names one.
        if (!args.contains("rid")) args["rid"] = rid;
        const auto answer = call_service(world().store(), *command, args);
        if (answer) require(is_json(*answer), "the store answers JSON");
        // The consistency check always uses the store loaded here, whatever rid the operation
        // named: keys must list exactly as many entries as length counts.
        const auto keys = call_service(world().store(), "keys", json::object{{"rid", rid}});
        const auto length = call_service(world().store(), "length", json::object{{"rid", rid}});
        require(keys && length && json::parse(*keys).get_array().size() == std::stoull(*length),
                "the store's length is the number of its keys");
        return;
    }
    // Any rid the page sent is overwritten, so a set always targets the store just loaded.
    args["rid"] = rid;
    const auto set = call_service(world().store(), "set", args);
    const auto* key = args.if_contains("key");
    if (!key || !key->is_string()) {
        // The key is judged before the value, so a bad key is the reason given even when the value
        // is missing too.
        require(!set && set.error().starts_with(prefix_of("key", "set")), "a store key must be a text");
        return;
    }
    // A null value still counts as present here; only a missing "value" is refused.
    if (!args.contains("value")) {
        require(!set && set.error().starts_with(prefix_of("value", "set")), "a store value is required");
        return;
    }
    // Other refusals of a value are accepted without a further model.
    if (!set) return;
    const auto got = call_service(world().store(), "get", json::object{{"rid", rid}, {"key", *key}});
    require(got.has_value(), "a key set can be read");
    boost::system::error_code not_json;
    const auto read = json::parse(*got, not_json);
    require(!not_json, "the store answers JSON");
    // get answers [value, true] for a stored key; the value must match the one sent once NaN is
    // mapped as as_kept does, and the store is then cleared so keys do not build up across inputs.
    require(read.is_array() && read.get_array().size() == 2 && read.get_array()[1] == true &&
                corvellan::fuzz::same_json(read.get_array()[0], as_kept(args.at("value"))),
            "a value set reads back as itself");
    (void)call_service(world().store(), "clear", json::object{{"rid", rid}});
}

// The whole file as raw bytes, or nullopt when it cannot be opened.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> file_bytes(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file service's reading operations: each answers JSON, and what it answers is what is there.
CORVELLAN_FUZZ_UNGUIDED void check_fs_reading(const std::string& command, const json::object& args) {
    // A refused call ends the check; an answer is verified by authorizing the same arguments
    // against the scope on a separate probe and reading the file system directly.
    const auto answer = call_service(world().fs(), command, args);
    if (!answer) return;
    require(is_json(*answer), "the file service answers JSON");
    auto probe = make_call(command, args);
    // A copy that succeeded must have had both ends admitted, and the two files must then hold the
    // same bytes.
    if (command == "copy_file") {
        const auto from = shell::authorize_path_argument(probe.call, "fromPath", world().scope());
        const auto to = shell::authorize_path_argument(probe.call, "toPath", world().scope());
        require(from && to, "a copy is made only between paths in scope");
        require(file_bytes(*from) == file_bytes(*to), "the copy holds the bytes of its source");
        return;
    }
    const auto path = shell::authorize_path_argument(probe.call, "path", world().scope());
    require(path.has_value(), "only a path in scope is read");
    const auto value = json::parse(*answer);
    // The answer parses to a JSON boolean, compared with what the file system reports; an error
    // there counts as absent.
    if (command == "exists") {
        std::error_code ignored;
        require(value == stdfs::exists(*path, ignored), "exists answers whether the path is there");
    } else if (command == "read_file") {
        std::string bytes;
        // read_file answers an array of byte values, each narrowed back to a char; e.g. 255
        // becomes the 0xFF byte at the end of seed.txt.
        for (const auto& byte : value.get_array()) bytes += static_cast<char>(byte.to_number<int>());
        require(file_bytes(*path) == bytes, "read_file answers the file's bytes");
    } else if (command == "read_text_file_lines") {
        // The answer is a line reader's id; lines are pulled with read_text_file_lines_next until
        // it answers null.
        const auto rid = value.to_number<std::uint64_t>();
        for (int line = 0;; ++line) {
            const auto next = call_service(world().fs(), "read_text_file_lines_next", json::object{{"rid", rid}});
            require(next && is_json(*next), "each line comes as JSON");
            if (*next == "null") break;
            // After 64 lines the reader is closed through the shared table, so it does not linger
            // into later inputs.
            if (line == 64) {
                world().close(rid);
                break;
            }
        }
    }
}

CORVELLAN_FUZZ_UNGUIDED void check_fs(json::object args) {
    // Each input rewrites seed.txt: a plain line, a UTF-8 line ending in CR LF, and a lone 0xFF
    // byte, which is never valid UTF-8, so reads meet multi-byte text, a CR and a bad byte.
    std::ofstream(world().data() / "seed.txt", std::ios::binary) << "hello\nw\xC3\xB6rld\r\n\xFF";
    if (const auto command = named_command(
            args, {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "copy_file"})) {
        check_fs_reading(*command, args);
        // The data folder is emptied afterwards, so one input's files never reach the next.
        std::error_code ignored;
        for (const auto& entry : stdfs::directory_iterator(world().data(), ignored))
            stdfs::remove_all(entry.path(), ignored);
        return;
    }
    // The service reads the folder's options only once its path has passed the scope.
    auto probe = make_call("mkdir", args);
    // Judged on a separate probe, since the call that is sent is handed over to the service.
    const bool path_allowed = shell::authorize_path_argument(probe.call, "path", world().scope()).has_value();
    const auto answer = call_service(world().fs(), "mkdir", args);
    const auto* options = present(args, "options");
    std::string bad;
    // A non-null options that is not an object, or one holding a baseDir, must be refused under
    // `options` whether or not the path is admitted; e.g. {"options": {"baseDir": 1}} is refused.
    if (options && !options->is_object())
        bad = "options";
    else if (options && present(options->get_object(), "baseDir"))
        bad = "options";
    if (!bad.empty()) {
        require(!answer && answer.error().starts_with(prefix_of(bad, "mkdir")),
                "options the file service cannot use are refused");
        return;
    }
    const auto* path = args.if_contains("path");
    if (!path || !path->is_string()) {
        require(!answer && answer.error().starts_with(prefix_of("path", "mkdir")), "a path must be a text");
        return;
    }
    if (options) {
        const auto* recursive = present(options->get_object(), "recursive");
        const auto* mode = present(options->get_object(), "mode");
        if (path_allowed && recursive && !recursive->is_bool())
            require(!answer && answer.error().starts_with(prefix_of("options", "mkdir")),
                    "recursive must be a boolean");
        // mode is judged only when recursive passed, so a bad recursive is the one reported. A
        // mode must be an integer from 0 to 07777 (4095); 4096, -1 or 1.5 must be refused.
        if (path_allowed && (!recursive || recursive->is_bool()) && mode &&
            !(mode->is_int64() && mode->get_int64() >= 0 && mode->get_int64() <= 07777))
            require(!answer && answer.error().starts_with(prefix_of("options", "mkdir")),
                    "a mode must be a permission number from 0 to 4095");
    }
    // Anything not refused above may still fail for other reasons, but a success must answer the
    // JSON null.
    if (answer) require(*answer == "null", "a folder made answers null");
    std::error_code ignored;
    for (const auto& entry : stdfs::directory_iterator(world().data(), ignored))
        stdfs::remove_all(entry.path(), ignored);
}

} // namespace

// An empty input is dropped before data[0] is read; otherwise the first byte picks the check and
// the rest must parse as a JSON object, or the input is dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    boost::system::error_code failure;
    auto parsed = json::parse(corvellan::fuzz::as_text({data + 1, size - 1}), failure);
    if (failure || !parsed.is_object()) return 0;
    auto& args = parsed.get_object();
    // A path that starts with "@" names a place in the scratch data folder, which seeds cannot know.
    for (const std::string_view key : {"path", "fromPath", "toPath"})
        if (auto* path = args.if_contains(key); path && path->is_string() && path->get_string().starts_with("@"))
            *path = world().data().string() + std::string(std::string_view(path->get_string()).substr(1));
    // The check is the first byte modulo 9; e.g. 10 gives 1, the save dialog, and 8, 17, 26 and so
    // on all reach the file service.
    switch (data[0] % 9) {
    case 0:
    case 1:
    case 2:
        // The remainder 0, 1 or 2 doubles as the dialog kind.
        check_dialog(args, data[0] % 9);
        break;
    case 3:
        check_path(args);
        break;
    case 4:
        check_opener(args);
        break;
    case 5:
        check_updater(args);
        break;
    case 6:
        check_keyring(args);
        break;
    case 7:
        check_store(args);
        break;
    default:
        check_fs(args);
        break;
    }
    return 0;
}

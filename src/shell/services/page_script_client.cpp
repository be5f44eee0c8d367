/*
 * Builds the JavaScript that a service injects into pages. The script takes the native message
 * handler, makes a random 32-hex-digit page token and gives the service's body `call` and `send`.
 * These post tagged requests and settle their promises from answer events dispatched on the
 * window.
 */
#include "shell/services/page_script_client.hpp"

#include "platform/json/json_writer.hpp"
#include "shell/ipc/page_wire.hpp"

#include <fmt/format.h>

namespace corvellan::shell::services {

// Each call takes the next id from a counter and leaves an entry in `pending`. An event settles an
// entry only when it parses, carries this script's token and kind 'answer', and names a waiting
// id, so other scripts' answers pass by. A throwing postMessage drops the entry and rejects at
// once. Braces are doubled for fmt, and both names are inserted as quoted JSON strings.
std::string page_script_with_client(std::string_view body) {
    // The handler is taken once, at document start, so a page that later replaces
    // `window.webkit` cannot see or reroute the service's calls.
    return fmt::format(R"js((function () {{
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[{handler}];
  if (!handler) return;
  var bytes = new Uint8Array(16);
  window.crypto.getRandomValues(bytes);
  var page = Array.prototype.map.call(bytes, function (b) {{ return (b < 16 ? '0' : '') + b.toString(16); }}).join('');
  var nextId = 1;
  var pending = new Map();
  window.addEventListener({event}, function (event) {{
    var envelope;
    try {{ envelope = JSON.parse(event.detail); }} catch (e) {{ return; }}
    if (!envelope || envelope.page !== page || envelope.kind !== 'answer') return;
    var waiting = pending.get(envelope.id);
    if (!waiting) return;
    pending.delete(envelope.id);
    if (envelope.ok) waiting.resolve(envelope.value);
    else waiting.reject(envelope.error);
  }});
  function call(cmd, args) {{
    return new Promise(function (resolve, reject) {{
      var id = nextId++;
      pending.set(id, {{ resolve: resolve, reject: reject }});
      try {{
        handler.postMessage(JSON.stringify({{ kind: 'call', page: page, id: id, cmd: cmd, args: args }}));
      }} catch (error) {{
        pending.delete(id);
        reject(String(error));
      }}
    }});
  }}
  function send(cmd, args) {{ call(cmd, args).catch(function () {{}}); }}
{body}
}})();
)js",
                       fmt::arg("handler", platform::json::quote(message_handler_name)),
                       fmt::arg("event", platform::json::quote(page_event_type)), fmt::arg("body", body));
}

} // namespace corvellan::shell::services

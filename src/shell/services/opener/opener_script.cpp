#include "shell/services/opener/opener_script.hpp"

#include "shell/services/page_script_client.hpp"

namespace corvellan::shell::opener {

std::string opener_page_script() {
    // Listening on the window in the bubbling phase lets the page's own handlers (React's sit on
    // its root element) run first and keep a click by preventing its default action.
    return services::page_script_with_client(R"js(
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && typeof path[i].nodeName === 'string' && path[i].nodeName.toUpperCase() === 'A') {
        link = path[i];
        break;
      }
    }
    if (!link || typeof link.href !== 'string' || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    send('plugin:opener|open_url', { url: link.href });
  });)js");
}

} // namespace corvellan::shell::opener

#include "shell/services/dialog/dialog_script.hpp"

#include "shell/services/page_script_client.hpp"

namespace corvellan::shell::dialog {

std::string dialog_page_script() {
    // Like the browser's own: no argument shows an empty text, anything else its text form. A
    // confirmation that cannot be asked counts as not given, so the page never goes ahead on it.
    return services::page_script_with_client(R"js(
  function text(message) { return message === undefined ? '' : String(message); }
  window.alert = function alert(message) {
    send('plugin:dialog|message', { message: text(message) });
  };
  window.confirm = function confirm(message) {
    return call('plugin:dialog|confirm', { message: text(message) }).then(
      function (accepted) { return accepted === true; },
      function (error) {
        console.error('confirm failed:', error);
        return false;
      });
  };)js");
}

} // namespace corvellan::shell::dialog

/*
 * Builds the page side of the command channel by filling placeholders in a JavaScript template,
 * plus a one-line script that hands an event to the listeners the template keeps. The template
 * installs a frozen, non-configurable window.__KAVRI_IPC__ only once. Its invoke posts JSON
 * carrying the run's key and turns [1, value] or [0, value] answers into resolved or rejected
 * promises. event_delivery_script calls its __deliver.
 */
#include "webview/channel_script.h"

#include <nlohmann/json.hpp>

namespace kavri::platform {
namespace {

// Calls post a JSON text {key, cmd, args} (or {key, cmd, bytes: base64}) to the
// handler; the answer is a JSON text [1, value] to resolve or [0, value] to reject.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.__KAVRI_IPC__) return;
  var OS = __KAVRI_OS__;
  var KEY = __KAVRI_KEY__;
  var handler = window.webkit.messageHandlers.__KAVRI_HANDLER__;
  var listeners = new Map();
  var nextListener = 1;
  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }
  function invoke(cmd, args) {
    var msg = { key: KEY, cmd: String(cmd) };
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (args instanceof Uint8Array) msg.bytes = toBase64(args);
    else msg.args = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(msg); } catch (e) { return Promise.reject(String(e)); }
    return handler.postMessage(text).then(function (answer) {
      var r = JSON.parse(answer);
      if (r[0] === 1) return r[1];
      throw r[1];
    });
  }
  function addListener(event, fn) {
    var id = nextListener++;
    listeners.set(id, { event: String(event), fn: fn });
    return id;
  }
  function removeListener(id) { listeners.delete(id); }
  function deliver(event, payload) {
    listeners.forEach(function (l) {
      if (l.event !== event) return;
      try { l.fn(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__KAVRI_IPC__', {
    value: Object.freeze({ os: OS, invoke: invoke, addListener: addListener,
                           removeListener: removeListener, __deliver: deliver }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

// The search resumes just past the inserted text, so a replacement that itself contains the
// placeholder is not replaced again and the loop always ends.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

}  // namespace

std::string channel_script(std::string_view os_name, std::string_view key) {
    std::string s(kTemplate);
    // The OS name and the key go through JSON encoding, so each lands as a quoted, escaped string
    // literal and any quote or backslash in them stays inside that literal.
    replace_all(s, "__KAVRI_OS__", nlohmann::json(std::string(os_name)).dump());
    replace_all(s, "__KAVRI_KEY__", nlohmann::json(std::string(key)).dump());
    // The handler name is inserted without quoting because it follows a property access in the
    // template, so it must already be a valid identifier.
    replace_all(s, "__KAVRI_HANDLER__", kChannelHandlerName);
    return s;
}

// The guard skips delivery when the channel script has not run in the current page. The event name
// is JSON-quoted, but payload_json is inserted as it is, so the caller must pass well-formed JSON
// text.
std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
    return "window.__KAVRI_IPC__ && window.__KAVRI_IPC__.__deliver(" + nlohmann::json(std::string(event)).dump() +
           ", " + std::string(payload_json) + ");";
}

}  // namespace kavri::platform

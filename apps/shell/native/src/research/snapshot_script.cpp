#include "research/snapshot_script.h"

#include <string>

#include "tabs/child_view_scripts.h"

namespace orlaya::research {

// Cuts count UTF-16 code units, as the page's own strings do. A cut through a surrogate pair, or
// a lone surrogate in the page, would make JSON that no strict parser takes, so those units are
// dropped or replaced. The consent hosts' reject button is clicked once per page; until it is
// gone the page is polled again.
const std::string_view kSnapshotScript = R"JS((function () {
  var wellFormed = function (text) {
    return text.replace(/[\uD800-\uDBFF]$/, '')
      .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  };
  var asText = function (value) {
    return value === undefined || value === null ? '' : String(value);
  };
  var cut = function (value, limit) {
    return wellFormed(asText(value).slice(0, limit));
  };
  try {
    if (document.readyState === 'loading' || !document.body) {
      return JSON.stringify({ researchWaiting: 'document_loading' });
    }
    var host = location.hostname;
    if (host === 'www.google.com' || host === 'www.google.de' || host === 'consent.google.com') {
      var buttons = Array.prototype.slice.call(document.querySelectorAll('button'));
      var reject = buttons.find(function (button) {
        var label = String(button.innerText || '').trim();
        return label === 'Alle ablehnen' || label === 'Reject all';
      });
      if (reject) {
        if (window.__orlayaOptionalCookiesRejected !== true) {
          window.__orlayaOptionalCookiesRejected = true;
          reject.click();
        }
        return JSON.stringify({ researchWaiting: 'optional_cookie_consent' });
      }
    }
    var root = document.documentElement;
    return JSON.stringify({
      readyState: wellFormed(asText(document.readyState)),
      url: cut(location.href, 4096),
      title: cut(document.title, 1000),
      text: cut(document.body.innerText, 100000),
      html: cut(root ? root.outerHTML : '', 1048576)
    });
  } catch (e) {
    var message = '';
    try { message = cut(e && e.message, 100000); } catch (ignored) {}
    if (!message) {
      try { message = cut(e, 100000); } catch (ignored) {}
    }
    return JSON.stringify({ error: message || 'snapshot_failed' });
  }
})())JS";

Result<std::optional<BridgeJson>> read_snapshot_answer(std::string_view answer) {
    std::string text(answer);
    if (auto literal = json_string_literal(answer)) {
        text = std::move(*literal);
    }
    BridgeJson value;
    try {
        value = BridgeJson::parse(text);
    } catch (const BridgeJson::parse_error& e) {
        return fail(std::string("native_webview_snapshot_invalid: ") + e.what());
    }
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_string()) {
            return fail("native_webview_snapshot_failed: " + error->get<std::string>());
        }
        if (value.contains("researchWaiting")) {
            return std::nullopt;
        }
        return std::optional<BridgeJson>(std::move(value));
    }
    return fail("native_webview_snapshot_not_an_object");
}

}  // namespace orlaya::research

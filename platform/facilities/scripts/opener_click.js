// Injected into the app's pages by the opener facility: links that would leave the app
// open in the system's handler instead.
(function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.tagName === 'string' && node.tagName.toLowerCase() === 'a') return node;
    }
    var target = event.target;
    return target && typeof target.closest === 'function' ? target.closest('a') : null;
  }
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link) return;
    var href = typeof link.href === 'string' ? link.href : (link.href && link.href.baseVal) || '';
    if (!href) return;
    var target = link.getAttribute('target');
    if (!(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (e) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var ipc = window.__KAVRI_IPC__;
    if (!ipc) return;
    ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(function (e) {
      console.error('[kavri:opener]', e);
    });
  });
})();

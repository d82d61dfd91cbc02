// Injected into the app's pages by the dialog facility: alert and confirm become native
// dialogs of the host.
(function () {
  'use strict';
  function invoke(command, args) {
    var ipc = window.__KAVRI_IPC__;
    if (!ipc) return Promise.reject(new Error('Kavri host channel is not available'));
    return ipc.invoke(command, args);
  }
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message === undefined ? '' : message) }).catch(function (e) {
      console.error('[kavri:dialog]', e);
    });
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: String(message === undefined ? '' : message) });
  };
})();

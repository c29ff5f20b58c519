// Runs at the start of the top document of the window's own script world,
// which the page's scripts cannot see. It forwards to the program the texts
// and download messages that the documents it serves post through the page
// shim, and tells the program of the top document's navigations, panels and
// steps through the history. The program fills `config` with the start
// page's address and folder, the secret key of its private scheme, the sizes
// of a long text's road, and the names of the events and native handlers.
(function (/** @type {RelayConfig} */ config) {
  var start = new URL(config.start);
  var folder = config.folder;
  var secret = config.secret;
  var threshold = config.threshold;
  var piece = config.piece;
  var address = config.address;
  var handlers = window.webkit.messageHandlers;
  var handler = handlers[config.messageHandler];
  var downloads = handlers[config.downloadHandler];
  var notice = handlers[config.noticeHandler];

  // The same documents as the program serves: the start page's scheme and
  // origin (blob:, data: and about: documents may inherit the origin, never
  // the scheme) under the start page's folder, with nothing in the rest of the
  // path that a server could decode into a way out of it.
  var fromStart = function () {
    if (location.protocol !== start.protocol) return false;
    if (start.protocol !== 'file:' && location.origin !== start.origin) return false;
    var path = location.pathname;
    if (path.indexOf(folder) !== 0) return false;
    var rest = path.slice(folder.length);
    return !/%2f|%5c|%2e|\\|^\.\.|\/\.\./i.test(rest);
  };

  // The page cannot reach this world's fetch, so nothing it redefines
  // changes what the relay sends.
  var send = window.fetch.bind(window);
  // The document's name, so that the program takes its texts in the order
  // posted, apart from another document's.
  var name = (function () {
    var bits = new Uint8Array(16), hex = '';
    crypto.getRandomValues(bits);
    for (var i = 0; i < bits.length; i++) hex += (bits[i] < 16 ? '0' : '') + bits[i].toString(16);
    return hex;
  })();
  var count = 0;
  /**
   * @param {number} number
   * @param {string} text
   */
  var post = function (number, text) { handler.postMessage(name + number + ':' + text); };
  // One text is the quickest message to pass; a long one goes by the private
  // scheme when there is a key, and by a message after all when the request
  // fails (the page's content policy may forbid it).
  document.addEventListener(config.postEvent, function (/** @type {any} */ event) {
    if (window !== window.top || !fromStart()) return;
    var text = event.detail;
    if (typeof text !== 'string') return;
    var number = count++;
    if (secret === '' || text.length <= threshold) { post(number, text); return; }
    // Cut between characters: a piece must not end inside a surrogate pair.
    var cuts = [0];
    while (cuts[cuts.length - 1] < text.length) {
      var cut = Math.min(cuts[cuts.length - 1] + piece, text.length);
      var code = text.charCodeAt(cut);
      if (code >= 0xdc00 && code <= 0xdfff) cut++;
      cuts.push(cut);
    }
    /** @type {Promise<void>[]} */
    var sent = [];
    var pieces = cuts.length - 1;
    for (var i = 0; i < pieces; i++) {
      var part = text.slice(cuts[i], cuts[i + 1]);
      sent.push(send(address + name + '/' + number + '/' + part.length + '/' + i + '/' + pieces, {
        method: 'POST', body: part, mode: 'cors', credentials: 'omit', cache: 'no-store',
        redirect: 'error', referrerPolicy: 'no-referrer',
        headers: {'Content-Type': 'text/plain;charset=utf-8;key=' + secret}})
      .then(function (response) { if (!response.ok) throw new Error('refused'); }));
    }
    Promise.all(sent).then(null, function () { post(number, text); });
  }, true);

  // The download, install and removal messages, checked member by member.
  document.addEventListener(config.downloadEvent, function (/** @type {any} */ event) {
    if (window !== window.top || !fromStart() || typeof event.detail !== 'string') return;
    var message;
    try { message = JSON.parse(event.detail); } catch (error) { return; }
    if (message === null || typeof message !== 'object') return;
    if (typeof message.cancel === 'number') {
      downloads.postMessage({cancel: message.cancel});
      return;
    }
    if (typeof message.install === 'number') {
      if (typeof message.source !== 'string' || typeof message.destination !== 'string') return;
      /** @type {{install: number, source: string, fromAddress: boolean, destination: string,
       *   replace: boolean, sha256?: string, size?: number}} */
      var install = {install: message.install, source: message.source,
        fromAddress: message.fromAddress === true, destination: message.destination,
        replace: message.replace === true};
      if (typeof message.sha256 === 'string') install.sha256 = message.sha256;
      if (typeof message.size === 'number') install.size = message.size;
      downloads.postMessage(install);
      return;
    }
    if (typeof message.remove === 'number') {
      if (typeof message.name === 'string')
        downloads.postMessage({remove: message.remove, name: message.name});
      return;
    }
    if (typeof message.start !== 'number' || typeof message.url !== 'string' ||
        typeof message.name !== 'string') return;
    /** @type {{start: number, url: string, name: string, sha256?: string, size?: number}} */
    var start = {start: message.start, url: message.url, name: message.name};
    if (typeof message.sha256 === 'string') start.sha256 = message.sha256;
    if (typeof message.size === 'number') start.size = message.size;
    downloads.postMessage(start);
  }, true);

  // Per the HTML standard the event does not fire for a navigation that a
  // document of another origin starts, so a frame of another origin cannot
  // announce that it moves the window. A step within the document loads
  // nothing and needs no announcement. For a step through the history the
  // event does not say who stepped (the history is the whole window's), so
  // steps are told by the page shim instead, from the documents that can
  // reach the top document.
  if (window === window.top && typeof navigation !== 'undefined')
    navigation.addEventListener('navigate', function (/** @type {any} */ event) {
      if (!event.destination.sameDocument && event.navigationType !== 'traverse')
        notice.postMessage('navigate\n' + event.destination.url);
    });
  document.addEventListener(config.historyStepEvent, function () {
    if (window === window.top) notice.postMessage('step\n');
  }, true);
  ['alert', 'confirm'].forEach(function (kind) {
    document.addEventListener(config.panelEventPrefix + kind, function (/** @type {any} */ event) {
      if (window !== window.top || typeof event.detail !== 'string') return;
      notice.postMessage(kind + '\n' + event.detail);
    }, true);
  });
})

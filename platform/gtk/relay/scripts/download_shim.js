// Runs at the start of the top document of the page's own world:
// `brenikzarp.download(url, name, options)`, a promise that the program's
// answers settle. Only a document the program serves gets the call; one that
// has left the start folder since (by the history's pushState) has it
// rejected. The program fills `config` with the start page's address and
// folder and the events' names.
(function (/** @type {DownloadShimConfig} */ config) {
  if (window !== window.top) return;
  var start = new URL(config.start);
  var folder = config.folder;
  var requestEvent = config.requestEvent;
  var answerEvent = config.answerEvent;

  // Whether the document is one the program serves: the start page's scheme
  // and origin (blob:, data: and about: documents may inherit the origin,
  // never the scheme) under the start page's folder, with nothing in the rest
  // of the path that a server could decode into a way out of it.
  var fromStart = function () {
    if (location.protocol !== start.protocol) return false;
    if (start.protocol !== 'file:' && location.origin !== start.origin) return false;
    var path = location.pathname;
    if (path.indexOf(folder) !== 0) return false;
    var rest = path.slice(folder.length);
    return !/%2f|%5c|%2e|\\|^\.\.|\/\.\./i.test(rest);
  };
  if (!fromStart()) return;

  // The messages travel as JSON texts: a text crosses between the worlds as
  // it is, and the relay reads it with its own JSON.
  /** @param {object} message */
  var post = function (message) {
    document.dispatchEvent(new CustomEvent(requestEvent, {detail: JSON.stringify(message)}));
  };
  /** @type {Object<string, any>} */
  var pending = {};
  var next = 0;
  /** @type {Object<string, boolean>} */
  var loopback = {'127.0.0.1': true, 'localhost': true, '[::1]': true};
  /** @type {Object<string, string>} */
  var texts = {
    NetworkError: 'The download failed on the network.',
    HttpError: 'The server did not send the file.',
    ChecksumError: 'The file does not have the SHA-256 asked for.',
    SizeError: 'The file does not have the size asked for.',
    DiskFullError: 'The disk took no more.',
    NameError: 'The name does not lead to a file in the data folder.',
    AbortError: 'The download was aborted.',
    UrlError: 'Only https, or http to this machine, may be downloaded.',
    DescriptorError: 'The program had no file descriptor left.',
    DocumentError: 'Only the start page\'s own documents may download.'
  };
  /**
   * @param {string} name
   * @param {number} [status]
   */
  var failure = function (name, status) {
    /** @type {Error & {status?: number}} */
    var error = new Error(status ? texts[name] + ' (' + status + ')' : texts[name]);
    error.name = name;
    if (status) error.status = status;
    return error;
  };
  document.addEventListener(answerEvent, function (/** @type {any} */ event) {
    var answer = event.detail;
    if (!answer || !Object.prototype.hasOwnProperty.call(pending, answer.id)) return;
    var entry = pending[answer.id];
    if (answer.received !== undefined) {
      if (entry.onProgress) {
        try { entry.onProgress(answer.received, answer.total); }
        catch (error) { setTimeout(function () { throw error; }, 0); }
      }
      return;
    }
    delete pending[answer.id];
    if (entry.signal) entry.signal.removeEventListener('abort', entry.abort);
    if (answer.error) entry.reject(failure(answer.error, answer.status));
    else entry.resolve({size: answer.size, sha256: answer.sha256});
  });
  window.brenikzarp = window.brenikzarp || /** @type {any} */ ({});
  window.brenikzarp.download = function (url, name, options) {
    return new Promise(function (resolve, reject) {
      if (!fromStart()) return reject(failure('DocumentError'));
      options = options || {};
      /** @type {URL | null} */
      var address = null;
      try { address = new URL(url, document.baseURI); } catch (error) {}
      if (typeof url !== 'string' || !address || !(address.protocol === 'https:' ||
          (address.protocol === 'http:' && loopback[address.hostname] === true)))
        return reject(failure('UrlError'));
      if (typeof name !== 'string' || name === '') return reject(failure('NameError'));
      var sha256 = options.sha256, size = options.size, signal = options.signal;
      if (sha256 !== undefined && (typeof sha256 !== 'string' || !/^[0-9a-fA-F]{64}$/.test(sha256)))
        return reject(new TypeError('options.sha256 is not 64 hexadecimal digits'));
      if (size !== undefined && !(Number.isSafeInteger(size) && size >= 0))
        return reject(new TypeError('options.size is not a whole number of bytes'));
      if (signal && signal.aborted) return reject(failure('AbortError'));
      var id = ++next;
      /** @type {any} */
      var entry = {resolve: resolve, reject: reject, signal: signal,
        onProgress: typeof options.onProgress === 'function' ? options.onProgress : null};
      // The program answers an abort once the partial file has gone.
      if (signal) {
        entry.abort = function () { post({cancel: id}); };
        signal.addEventListener('abort', entry.abort);
      }
      pending[id] = entry;
      post({start: id, url: address.href, name: name, sha256: sha256, size: size});
    });
  };
})

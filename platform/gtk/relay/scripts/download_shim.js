// Runs at the start of the top document of the page's own world:
// `brenikzarp.download(url, name, options)`, `brenikzarp.install(source,
// destination, options)` and `brenikzarp.remove(name, options)`, promises
// that the program's answers settle. Only a document the program serves gets the call; one that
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
  // An install's or a removal's failure carries the system's reason.
  /** @param {any} answer */
  var reason = function (answer) {
    /** @type {Error & {status?: number, path?: string}} */
    var error = new Error(answer.message || texts[answer.error] || answer.error);
    error.name = answer.error;
    if (answer.path) error.path = answer.path;
    if (answer.status) error.status = answer.status;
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
    if (answer.phase !== undefined) {
      if (entry.onProgress) {
        try {
          entry.onProgress({phase: answer.phase, bytes: answer.bytes, totalBytes: answer.totalBytes,
            entries: answer.entries, totalEntries: answer.totalEntries});
        } catch (error) { setTimeout(function () { throw error; }, 0); }
      }
      return;
    }
    delete pending[answer.id];
    if (entry.signal) entry.signal.removeEventListener('abort', entry.abort);
    if (answer.error && entry.kind === 'download') entry.reject(failure(answer.error, answer.status));
    else if (answer.error) entry.reject(reason(answer));
    else if (entry.kind === 'download') entry.resolve({size: answer.size, sha256: answer.sha256});
    else if (entry.kind === 'remove') entry.resolve({path: answer.path});
    else entry.resolve(answer.sha256 === undefined ? {path: answer.path} :
      {path: answer.path, size: answer.size, sha256: answer.sha256});
  });
  // The address a download or an install may fetch, or null: https, or
  // http to this machine.
  /**
   * @param {any} url
   * @returns {URL | null}
   */
  var fetchable = function (url) {
    /** @type {URL | null} */
    var address = null;
    try { address = new URL(url, document.baseURI); } catch (error) {}
    if (typeof url !== 'string' || !address || !(address.protocol === 'https:' ||
        (address.protocol === 'http:' && loopback[address.hostname] === true)))
      return null;
    return address;
  };
  // What a download and an install check of their options alike: the error
  // to reject with, or null.
  /** @param {any} options */
  var optionsError = function (options) {
    var sha256 = options.sha256, size = options.size;
    if (sha256 !== undefined && (typeof sha256 !== 'string' || !/^[0-9a-fA-F]{64}$/.test(sha256)))
      return new TypeError('options.sha256 is not 64 hexadecimal digits');
    if (size !== undefined && !(Number.isSafeInteger(size) && size >= 0))
      return new TypeError('options.size is not a whole number of bytes');
    return null;
  };
  // The member of its first message that names each kind of job.
  /** @type {Object<string, string>} */
  var startMember = {download: 'start', install: 'install', remove: 'remove'};
  // What a download, an install and a removal share: an id, the pending
  // entry, and the cancel by the signal, which the program answers once
  // what the job left has gone.
  /**
   * @param {string} kind
   * @param {any} options
   * @param {(value: any) => void} resolve
   * @param {(reason: any) => void} reject
   * @param {Object<string, any>} message
   */
  var begin = function (kind, options, resolve, reject, message) {
    var signal = options.signal;
    if (signal && signal.aborted) return reject(failure('AbortError'));
    var id = ++next;
    /** @type {any} */
    var entry = {kind: kind, resolve: resolve, reject: reject, signal: signal,
      onProgress: typeof options.onProgress === 'function' ? options.onProgress : null};
    if (signal) {
      entry.abort = function () { post({cancel: id}); };
      signal.addEventListener('abort', entry.abort);
    }
    pending[id] = entry;
    /** @type {Object<string, any>} */
    var first = {};
    first[startMember[kind]] = id;
    Object.keys(message).forEach(function (key) { first[key] = message[key]; });
    post(first);
  };
  window.brenikzarp = window.brenikzarp || /** @type {any} */ ({});
  window.brenikzarp.download = function (url, name, options) {
    return new Promise(function (resolve, reject) {
      if (!fromStart()) return reject(failure('DocumentError'));
      options = options || {};
      var address = fetchable(url);
      if (!address) return reject(failure('UrlError'));
      if (typeof name !== 'string' || name === '') return reject(failure('NameError'));
      var wrong = optionsError(options);
      if (wrong) return reject(wrong);
      begin('download', options, resolve, reject,
        {url: address.href, name: name, sha256: options.sha256, size: options.size});
    });
  };
  window.brenikzarp.install = function (source, destination, options) {
    return new Promise(function (resolve, reject) {
      if (!fromStart()) return reject(failure('DocumentError'));
      options = options || {};
      if (typeof source !== 'string' || source === '')
        return reject(reason({error: 'NameError', message: 'the source is neither an address nor a name'}));
      if (typeof destination !== 'string' || destination === '')
        return reject(reason({error: 'NameError', message: 'the destination is empty'}));
      var fromAddress = /^[a-z][a-z0-9+.-]*:/i.test(source);
      if (fromAddress) {
        var address = fetchable(source);
        if (!address) return reject(failure('UrlError'));
        source = address.href;
      }
      var wrong = optionsError(options);
      if (wrong) return reject(wrong);
      begin('install', options, resolve, reject, {source: source, fromAddress: fromAddress,
        destination: destination, sha256: options.sha256, size: options.size,
        replace: options.replace === true});
    });
  };
  window.brenikzarp.remove = function (name, options) {
    return new Promise(function (resolve, reject) {
      if (!fromStart()) return reject(failure('DocumentError'));
      if (typeof name !== 'string' || name === '')
        return reject(reason({error: 'NameError', message: 'the name is empty'}));
      begin('remove', options || {}, resolve, reject, {name: name});
    });
  };
})

// Runs at the start of every document of the page's own world, in every
// frame. The page posts its texts here; they go to the document as events,
// which only the relay, in a world of the window's own, forwards to the
// program. The program fills `config` with the events' names.
(function (/** @type {PageShimConfig} */ config) {
  var postEvent = config.postEvent;
  var panelEventPrefix = config.panelEventPrefix;
  var historyStepEvent = config.historyStepEvent;
  var valueEvents = [config.fileDataEvent, config.dataSyncEvent, config.syncFileDataEvent];

  // @ts-expect-error The page calls window.external.invoke, which the engine's own External lacks.
  window.external = window;
  // Dispatching is synchronous, so the relay sees the texts in the order posted.
  window.invoke = function (arg) {
    document.dispatchEvent(new CustomEvent(postEvent, {detail: arg}));
  };

  // The engine shows a panel without saying which frame raised it. A document
  // of another origin cannot reach the top document, so its panels come
  // unannounced; the text is converted here, once, as the panel would.
  (function () {
    /**
     * @param {string} kind
     * @param {(text: string) => any} panel
     */
    var announced = function (kind, panel) {
      return function (/** @type {any} */ message) {
        var text = message === undefined ? '' : String(message);
        try {
          window.top.document.dispatchEvent(new CustomEvent(panelEventPrefix + kind, {detail: text}));
        } catch (e) {}
        return panel.call(window, text);
      };
    };
    window.alert = announced('alert', window.alert);
    window.confirm = announced('confirm', window.confirm);
  })();

  // Likewise a step through the history, which is the whole window's: one
  // of a frame of another origin may move the top document.
  (function () {
    /**
     * @param {any} steps
     * @param {string[]} names
     */
    var announce = function (steps, names) {
      names.forEach(function (name) {
        var step = steps[name];
        steps[name] = function () {
          try {
            window.top.document.dispatchEvent(new CustomEvent(historyStepEvent));
          } catch (e) {}
          return step.apply(this, arguments);
        };
      });
    };
    announce(History.prototype, ['back', 'forward', 'go']);
    if (typeof Navigation !== 'undefined')
      announce(Navigation.prototype, ['back', 'forward', 'traverseTo']);
  })();

  // The page extension's events with the value of a large statement have
  // exactly that statement's effect, with what the page might redefine later
  // (JSON.parse, a CustomEvent's detail) taken before its scripts run. Each
  // listener is the first on the window, in its capture phase, so no listener
  // of the page comes before it.
  (function () {
    var parse = JSON.parse, apply = Reflect.apply;
    var detail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
    addEventListener(valueEvents[0], function (event) {
      api.data.FileData = apply(detail, event, []);
    }, true);
    // The record's JSON comes without its FileData, which is a text too
    // large to parse twice; a record parsed from JSON has it as its own
    // property, so setting it calls no setter of the page's.
    /** @type {string | undefined} */
    var fileData;
    addEventListener(valueEvents[2], function (event) {
      fileData = apply(detail, event, []);
    }, true);
    addEventListener(valueEvents[1], function (event) {
      var json = apply(detail, event, []), text = fileData;
      fileData = undefined;
      var record = function () {
        var data = apply(parse, JSON, [json]);
        if (text !== undefined) data.FileData = text;
        return data;
      };
      api.data = record();
      if (api.render) { api.render(record()); }
    }, true);
  })();
})

// What the page scripts of this folder are given and what they find in the
// engine, for the TypeScript compiler's check of them; the page's own globals
// (api, invoke, brenikzarp) are those web/sdk/brenikzarp.d.ts declares.

/** The configuration object of page_shim.js: the events' names. */
interface PageShimConfig {
  postEvent: string;
  panelEventPrefix: string;
  historyStepEvent: string;
  fileDataEvent: string;
  dataSyncEvent: string;
  syncFileDataEvent: string;
}

/** The configuration object of download_shim.js. */
interface DownloadShimConfig {
  /** The start page's address. */
  start: string;
  /** The start page's folder, its path ending in "/". */
  folder: string;
  requestEvent: string;
  answerEvent: string;
}

/** The configuration object of relay.js. */
interface RelayConfig {
  start: string;
  folder: string;
  /** The key of the private scheme's requests; empty when there is none. */
  secret: string;
  /** Texts longer than this, in UTF-16 code units, go by the private scheme. */
  threshold: number;
  /** The most code units of a piece of such a text. */
  piece: number;
  /** The private scheme's address for texts, ending in "/". */
  address: string;
  messageHandler: string;
  downloadHandler: string;
  noticeHandler: string;
  postEvent: string;
  downloadEvent: string;
  panelEventPrefix: string;
  historyStepEvent: string;
}

/** A native handler of the window's script world. */
interface ScriptMessageHandler {
  postMessage(message: unknown): void;
}

interface Window {
  /** The engine's, in the window's own script world only. */
  webkit: {messageHandlers: Record<string, ScriptMessageHandler>};
}

/**
 * The page's bridge object, named as the program's statements name it: a
 * global binding of the page's, `var` or `let`, not only a member of window.
 */
declare var api: any;

/** The Navigation API, which the engine may lack. */
declare var Navigation: {prototype: any};
declare var navigation: EventTarget;

// Declarations of brenikzarp-promise.js, beside brenikzarp.d.ts (which they
// need): promises over the bridge's calls. See docs/page-api.md.

declare namespace BrenikZarp {
  /** How a call ended, when no OnError callback came. */
  interface Outcome {
    /** The call's callbacks that came, in order ("unzipFileStart", "unzipFileOnSuccess"). */
    callbacks: string[];
    /** The record as the call's data sync gave it (the copy `api.render` gets, which later calls leave alone). */
    data: Data;
  }

  /** The rejection of a call whose OnError callback came. */
  interface CallError extends Error {
    callbacks: string[];
    data: Data;
    /**
     * Why it failed, as the program's "brenikzarpfailure" event told it (its
     * log line after the date and time); absent when no such event came.
     */
    reason?: string;
  }

  /**
   * The calls, each settling after its own statements and its data sync, in
   * the order made; rejected with a `CallError` when its OnError callback came.
   */
  interface Promises {
    moveFile(source: string, destinationFolder: string): Promise<Outcome>;
    openBrowser(address: string): Promise<Outcome>;
    openDataFolder(): Promise<Outcome>;
    promptForFolder(): Promise<Outcome>;
    readDirectory(folder: string): Promise<Outcome>;
    readFile(name: string): Promise<Outcome>;
    unzipFile(archiveName: string): Promise<Outcome>;
    writeFile(name: string, contents: string, isDataAddress?: boolean): Promise<Outcome>;
    /**
     * `brenikzarp.download`, handed on as it is: it runs beside the calls and
     * settles by itself, rejected with a `DownloadError`.
     */
    download(url: string, name: string, options?: DownloadOptions): Promise<DownloadedFile>;
  }
}

/**
 * Takes over `window.api` (made when missing), keeping what the page sets on
 * it, and gives the calls as promises. Call it once, after the page's own
 * `api` is set.
 */
declare function brenikzarpPromise(): BrenikZarp.Promises;

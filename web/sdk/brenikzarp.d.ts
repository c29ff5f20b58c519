// Declarations for a start page of Brenik Zarp: the object `api` that the
// program puts in the page, its stubs, the callbacks it calls, `api.data`,
// `api.render` and the page's `init()`. See docs/page-api.md.
//
// In a page's script (checked by an editor or by `tsc --checkJs`):
//
//   /// <reference path="brenikzarp.d.ts" />
//   // @ts-check
//
// The program reaches `api` and `init` as properties of the page's global
// object, so they are declared as members of `Window`, never as variables the
// page would seem to have: a page defines them itself, with `var` and
// `function` at the top of a classic script, or as `window.api` and
// `window.init` in a module or in code compiled to strict mode, where an
// undeclared `api = {...}` throws.
//
// `api` starts out as whatever the page defines; the stubs and `api.data`
// arrive with the program's answer to "init" (before `init()` runs). The
// members are therefore optional; under strictNullChecks call the stubs as
// `api.writeFile?.(...)`, or treat `api` as `BrenikZarp.Installed` in code
// that runs only after `init()`.

declare namespace BrenikZarp {
  /** A copy of the program's record. A new object at every data sync. */
  interface Data {
    /** The data folder: an absolute path ending in "/". Empty when the user has no home. */
    readonly DataPath: string;
    /** "linux" or "darwin". */
    readonly OperativeSystem: string;
    /** The names of the last readDirectory, joined by "," (a name with a comma is ambiguous). */
    readonly FileList: string;
    /** The folder of the last successful promptForFolder; "" until then. */
    readonly ChosenFolder: string;
    /** The whole contents of the last file read, as text (U+FFFD for each byte that is not UTF-8). */
    readonly FileData: string;
    /** 8. */
    readonly Version: number;
  }

  /**
   * The stubs. Each posts one call and returns at once; results arrive later
   * through the callbacks and `api.data`, never as a return value.
   */
  interface Stubs {
    /** Moves a file or folder into a folder ("~" = home), replacing what has its name there. */
    moveFile(source: string, destinationFolder: string): void;
    /** Hands an address to the desktop's browser. No callback. */
    openBrowser(address: string): void;
    /** Shows the data folder in the file manager. No callback. */
    openDataFolder(): void;
    /** Asks the user for a folder; sets `ChosenFolder` on success. */
    promptForFolder(): void;
    /** Lists any folder into `FileList`. */
    readDirectory(folder: string): void;
    /** Reads a file of the data folder into `FileData`. */
    readFile(name: string): void;
    /** Unpacks a zip archive of the data folder. */
    unzipFile(archiveName: string): void;
    /**
     * Writes `contents` as a file of the data folder; when `isDataAddress` is
     * true, `contents` is a base64 data: address and its bytes are written.
     * Left out, `isDataAddress` counts as false.
     */
    writeFile(name: string, contents: string, isDataAddress?: boolean): void;
  }

  /** The callbacks the program calls, each with no argument, when the page defines them. */
  interface Callbacks {
    moveFileStart?(): void;
    moveFileOnSuccess?(): void;
    moveFileOnError?(): void;
    promptForFolderOnSuccess?(): void;
    promptForFolderOnError?(): void;
    readDirectoryOnSuccess?(): void;
    readDirectoryOnError?(): void;
    readFileStart?(): void;
    readFileOnSuccess?(): void;
    readFileOnError?(): void;
    unzipFileStart?(): void;
    unzipFileOnSuccess?(): void;
    unzipFileOnError?(): void;
    writeFileStart?(): void;
    writeFileOnSuccess?(): void;
    writeFileOnError?(): void;
  }

  /** `api` as the page sees it at any time. */
  interface Api extends Partial<Stubs>, Callbacks {
    /** The record, replaced by a new copy after every call and every "init". */
    data?: Data;
    /** Called with a second copy of the record after `api.data` is replaced. */
    render?(record: Data): void;
  }

  /**
   * The detail of the "brenikzarpfailure" event: why a call failed, told to
   * the top document right before the call's error callback.
   */
  interface CallFailure {
    /** The call's name: "unzipFile". */
    readonly call: string;
    /** The error callback that comes next: "unzipFileOnError". */
    readonly callback: string;
    /** The program's log line of the failure after its date and time: "can't unpack notes.txt: ...". */
    readonly reason: string;
  }

  /** `api` once the program has answered "init". */
  interface Installed extends Stubs, Callbacks {
    data: Data;
    render?(record: Data): void;
  }

  /** Options of `brenikzarp.download`. */
  interface DownloadOptions {
    /** The file's SHA-256, 64 hexadecimal digits in either case; checked before it takes its name. */
    sha256?: string;
    /** The file's size in bytes; checked before it takes its name. */
    size?: number;
    /** At most every 100 ms, and once at the end; `total` is null when the server does not say. */
    onProgress?(received: number, total: number | null): void;
    /** Aborting it cancels the download; the promise rejects with an AbortError. */
    signal?: AbortSignal;
  }

  /** What a download fulfils its promise with. */
  interface DownloadedFile {
    size: number;
    /** Lower-case hexadecimal. */
    sha256: string;
  }

  type DownloadErrorName =
    | "NetworkError"
    | "HttpError"
    | "ChecksumError"
    | "SizeError"
    | "DiskFullError"
    | "NameError"
    | "AbortError"
    | "UrlError"
    | "DescriptorError"
    | "DocumentError";

  /** What a download's promise rejects with (a TypeError for options of the wrong form). */
  interface DownloadError extends Error {
    name: DownloadErrorName;
    /** The server's status, for an HttpError. */
    status?: number;
  }

  /** Where an install or a removal has got to, at most every 100 ms. */
  interface InstallProgress {
    /** An install goes through "download" (for an address), "unpack" and "place"; a removal is "remove". */
    phase: "download" | "unpack" | "place" | "remove";
    /** Bytes received (download) or written (unpack). */
    bytes: number;
    /** The bytes in all, where known; null otherwise. */
    totalBytes: number | null;
    /** Entries unpacked, or removed. */
    entries: number;
    /** The entries in all, where known; null otherwise. */
    totalEntries: number | null;
  }

  /** Options of `brenikzarp.install`. */
  interface InstallOptions {
    /** The archive's SHA-256, 64 hexadecimal digits in either case; checked before anything is put in place. */
    sha256?: string;
    /** The archive's size in bytes; checked likewise. */
    size?: number;
    onProgress?(progress: InstallProgress): void;
    /** Whether an entry of the product's name in the destination may be replaced. Default false. */
    replace?: boolean;
    /** Aborting it cancels the install unless the product is in place already. */
    signal?: AbortSignal;
  }

  /** What an install fulfils its promise with. */
  interface InstalledProduct {
    /** The product's folder. */
    path: string;
    /** The archive's size and SHA-256, when it was downloaded or checked. */
    size?: number;
    sha256?: string;
  }

  /** Options of `brenikzarp.remove`. */
  interface RemoveOptions {
    onProgress?(progress: InstallProgress): void;
    signal?: AbortSignal;
  }

  type InstallErrorName =
    | DownloadErrorName
    | "ArchiveError"
    | "PermissionError"
    | "ExistsError"
    | "FileError";

  /** What an install's or a removal's promise rejects with (a TypeError for options of the wrong form). */
  interface InstallError extends Error {
    name: InstallErrorName;
    /** The system's reason, or the program's. */
    message: string;
    /** The path the failure concerns: the damaged entry for an ArchiveError, say. */
    path?: string;
    /** The server's status, for an HttpError. */
    status?: number;
  }

  /** `brenikzarp`, in the start page's top document from its first script on. */
  interface Downloads {
    /**
     * Downloads `url` (https, or http to this machine) straight to the file
     * `name` of the data folder, replacing one that stands there once the new
     * one is complete and checked. Rejects with a `DownloadError`.
     */
    download(url: string, name: string, options?: DownloadOptions): Promise<DownloadedFile>;
    /**
     * Installs the zip archive `source` (an address with a scheme, under the
     * download rule, or the name of an archive in the data folder) as it is
     * into a folder of the archive's name in `destination` ("~" is the home
     * folder), all at once or not at all. Rejects with an `InstallError`.
     */
    install(source: string, destination: string, options?: InstallOptions): Promise<InstalledProduct>;
    /** Removes a file or a folder of the data folder. Rejects with an `InstallError`. */
    remove(name: string, options?: RemoveOptions): Promise<{path: string}>;
  }

  /** Options of the browser stand-in (brenikzarp-standin.js). */
  interface StandInOptions {
    /** The home folder; the data folder lies beneath it. Default "/home/user". */
    home?: string;
    /** "linux" (default) or "darwin": the data folder's place and the chooser's output form. */
    operativeSystem?: "linux" | "darwin";
    /** The folder that relative paths start from. Default "/". */
    cwd?: string;
    /** File-creation mask. Default 0o022. */
    umask?: number;
    /**
     * What the folder chooser prints, one answer per promptForFolder, or null
     * for a cancelled chooser; when the list runs out it is cancelled. A
     * function is asked each time instead.
     */
    chooser?: Array<string | null> | (() => string | null);
    /** Whether the open command starts for openBrowser; when not, the program ends. Default true. */
    openBrowserStarts?: boolean;
    /** Whether the open command succeeds for openDataFolder (nobody hears). Default true. */
    openCommandSucceeds?: boolean;
    /** Files in the data folder at the start: name to text or bytes. */
    files?: {[name: string]: string | Uint8Array};
  }

  interface Handoff {
    operation: "OpenDataFolder" | "OpenBrowser" | "PromptForFolder";
    argument?: string;
    answer?: string | null;
    succeeded?: boolean;
  }

  /** The stand-in's controls, present only where it stands in for the program. */
  interface StandIn {
    /** Starts over with a fresh in-memory disk and record. */
    configure(options?: StandInOptions): void;
    /** The hand-offs asked for so far, oldest first. */
    readonly handoffs: Handoff[];
    /** The lines the program would write on standard error. */
    readonly log: string[];
    /** A file of the in-memory disk, by absolute path, or null. */
    readFile(path: string): Uint8Array | null;
  }
}

interface DocumentEventMap {
  /** Why a call failed, on the start page's top document, right before the call's error callback. */
  brenikzarpfailure: CustomEvent<BrenikZarp.CallFailure>;
}

interface External {
  /** Posts a text to the program: "init", or a call message. Values that are not texts are dropped. */
  invoke(text: string): void;
}

interface Window {
  /**
   * The bridge object. The page may set it first, with `render` and its
   * callbacks; the program adds its stubs to it at each answer to "init", and
   * makes one when there is none.
   */
  api?: BrenikZarp.Api;
  /** Defined by the page: called after each answer to "init". */
  init?: () => void;
  /** Options the stand-in takes when it loads, before `configure`. */
  brenikzarpStandinOptions?: BrenikZarp.StandInOptions;
  /** Present only where brenikzarp-standin.js stands in for the program. */
  brenikzarpStandin?: BrenikZarp.StandIn;
}

/**
 * Downloads, installs and removals. Defined by the program in the start
 * page's top document from its first script on (and by the stand-in); absent
 * in frames, other origins and other folders, which these declarations are not for.
 */
declare var brenikzarp: BrenikZarp.Downloads;

/**
 * The same as `window.external.invoke`, defined by the program in every
 * document (and by the stand-in); editors do not mark it as deprecated.
 */
declare function invoke(text: string): void;

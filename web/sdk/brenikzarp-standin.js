// A stand-in of the program's bridge for a page opened in a plain browser.
//
// Load it before the page's own scripts:
//
//   <script src="brenikzarp-standin.js"></script>
//
// Where `window.external.invoke` is missing (any browser but the program's
// window) it defines `window.external.invoke` and `invoke`, and answers
// "init" and the stubs' calls like the program does: the same stub script,
// the same statements in the same order, each run in a task of its own, the
// same data sync after every call, and the same "brenikzarpfailure" event on
// the document right before a call's error callback. The disk is in memory:
// a home folder with the data folder in it; the three desktop hand-offs are
// answered with results set by `brenikzarpStandin.configure`. `brenikzarp.download`
// fetches into that disk. In the program's window it does nothing at all.
//
// Statements are run with the global eval, as the program's window runs
// them: a page with a Content-Security-Policy needs 'unsafe-eval' to use it.
// A statement that throws is reported as uncaught (window.onerror), and the
// next one still runs. What a document is still owed when it goes (a reload,
// a navigation) goes with it, as in the program.
//
// What a disk in memory does not have: permissions (nothing is refused for
// want of them), other volumes (a move never fails for crossing one), and a
// full disk. Under Node the same file exports the Bridge for tests.
(function (root) {
  "use strict";

  var kAppPaths = {linux: "/.local/share/BrenikZarp/", darwin: "/Library/Application Support/BrenikZarp/"};

  // The method table, in its order: name and parameter types.
  var kMethods = [
    ["MoveFile", ["text", "text"]],
    ["OpenBrowser", ["text"]],
    ["OpenDataFolder", []],
    ["PromptForFolder", []],
    ["ReadDirectory", ["text"]],
    ["ReadFile", ["text"]],
    ["UnzipFile", ["text"]],
    ["WriteFile", ["text", "text", "boolean"]],
  ];

  // ---- texts ----------------------------------------------------------

  function scriptName(method) {
    return method.charAt(0).toLowerCase() + method.slice(1);
  }

  function argumentList(count) {
    var names = [];
    for (var i = 0; i < count; i++) names.push("a" + i);
    return names.join(",");
  }

  function stubScript() {
    var script = "\nif (typeof api === 'undefined') {\n\tapi = {};\n}\n";
    kMethods.forEach(function (entry) {
      var args = argumentList(entry[1].length);
      script += "\napi." + scriptName(entry[0]) + " = function(" + args + ") {\n\t" +
                "window.external.invoke(JSON.stringify({scope: \"api\", method: \"" + entry[0] +
                "\", params: [" + args + "]}));\n};\n";
    });
    return script + "\n";
  }

  // Each UTF-16 unit that is half of no pair counts as an invalid byte: the
  // record keeps such bytes of a file read that way (see fromUtf8).
  function eachCodePoint(text, visit) {
    for (var i = 0; i < text.length; i++) {
      var unit = text.charCodeAt(i);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.length) {
        var low = text.charCodeAt(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          visit(text.substr(i, 2), 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i++;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) visit(text.charAt(i), 0xFFFD);
      else visit(text.charAt(i), unit);
    }
  }

  // A text as the record's JSON form writes it.
  function jsonText(text) {
    var out = "\"";
    eachCodePoint(text, function (ch, code) {
      if (ch === "\"") out += "\\\"";
      else if (ch === "\\") out += "\\\\";
      else if (ch === "\n") out += "\\n";
      else if (ch === "\r") out += "\\r";
      else if (ch === "\t") out += "\\t";
      else if (code < 0x20) out += "\\u00" + (code < 0x10 ? "0" : "") + code.toString(16);
      else if (ch === "<") out += "\\u003c";
      else if (ch === ">") out += "\\u003e";
      else if (ch === "&") out += "\\u0026";
      else if (code === 0x2028) out += "\\u2028";
      else if (code === 0x2029) out += "\\u2029";
      else if (code === 0xFFFD && ch !== "\uFFFD") out += "\\ufffd";
      else out += ch;
    });
    return out + "\"";
  }

  // A text between two `quote` characters of a statement.
  function scriptLiteral(text, quote) {
    var out = "";
    eachCodePoint(text, function (ch, code) {
      if (ch === "\\") out += "\\\\";
      else if (ch === quote) out += "\\" + quote;
      else if (ch === "\n") out += "\\n";
      else if (ch === "\r") out += "\\r";
      else if (code === 0x2028) out += "\\u2028";
      else if (code === 0x2029) out += "\\u2029";
      else if (code === 0) out += "\\u0000";
      else if (code === 0xFFFD) out += "\uFFFD";
      else out += ch;
    });
    return out;
  }

  function utf8(text) {
    return new TextEncoder().encode(text);
  }

  // Bytes as text; each byte that is part of no valid UTF-8 sequence becomes
  // a lone low surrogate by itself (U+DC80 and up), which the statements
  // write as U+FFFD, as the program writes such bytes.
  function fromUtf8(bytes) {
    var out = "";
    var i = 0;
    while (i < bytes.length) {
      var b = bytes[i];
      var length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 :
                   b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      var code = length === 1 ? b : length === 2 ? b & 0x1F : length === 3 ? b & 0x0F : b & 0x07;
      var valid = length > 0 && i + length <= bytes.length;
      for (var k = 1; valid && k < length; k++) {
        var c = bytes[i + k];
        if ((c & 0xC0) !== 0x80) valid = false;
        code = (code << 6) | (c & 0x3F);
      }
      if (valid && length === 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
      if (valid && length === 4 && (code < 0x10000 || code > 0x10FFFF)) valid = false;
      if (!valid) {
        out += String.fromCharCode(0xDC00 + b);
        i++;
        continue;
      }
      out += String.fromCodePoint(code);
      i += length;
    }
    return out;
  }

  function compareBytes(a, b) {
    var x = utf8(a), y = utf8(b);
    for (var i = 0; i < x.length && i < y.length; i++) {
      if (x[i] !== y[i]) return x[i] - y[i];
    }
    return x.length - y.length;
  }

  // ---- paths ----------------------------------------------------------

  // Lexical cleaning: no look at the disk.
  function cleanPath(path) {
    if (path === "") return ".";
    var rooted = path.charAt(0) === "/";
    var out = [];
    path.split("/").forEach(function (element) {
      if (element === "" || element === ".") return;
      if (element === "..") {
        if (out.length > 0 && out[out.length - 1] !== "..") out.pop();
        else if (!rooted) out.push("..");
        return;
      }
      out.push(element);
    });
    var cleaned = (rooted ? "/" : "") + out.join("/");
    return cleaned === "" ? "." : cleaned;
  }

  function joinPath(parts) {
    var first = 0;
    while (first < parts.length && parts[first] === "") first++;
    if (first === parts.length) return "";
    return cleanPath(parts.slice(first).join("/"));
  }

  function isInsideFolder(folder, target) {
    if (folder === "") return false;
    var base = cleanPath(folder);
    return cleanPath(target).indexOf(base === "/" ? "/" : base + "/") === 0;
  }

  // What is left of `target` below `folder`, both cleaned; `target` is inside.
  function pathBelow(folder, target) {
    var base = cleanPath(folder);
    return cleanPath(target).slice(base === "/" ? 1 : base.length + 1);
  }

  // ---- the disk in memory ---------------------------------------------

  function Folder(mode) { this.kind = "folder"; this.mode = mode; this.entries = new Map(); }
  function File(bytes, mode) { this.kind = "file"; this.bytes = bytes; this.mode = mode; }
  function Link(target) { this.kind = "link"; this.target = target; }

  // A failure of the disk: `code` is an errno name, or the whole reason
  // where the program's is a text of its own.
  function Failure(code, what) { this.code = code; this.what = what; }
  Failure.prototype.toString = function () { return this.what + ": " + this.code; };

  // The system's texts of the errno values the disk gives, as on Linux.
  var kReasons = {
    ENOENT: "No such file or directory",
    ENOTDIR: "Not a directory",
    EISDIR: "Is a directory",
    ELOOP: "Too many levels of symbolic links",
    EXDEV: "Invalid cross-device link",
    EINVAL: "Invalid argument",
  };

  // What the program's log line of a failed operation says after "can't ...: ".
  Failure.prototype.reason = function () {
    return Object.prototype.hasOwnProperty.call(kReasons, this.code) ? kReasons[this.code] : this.code;
  };

  function Disk(cwd) {
    this.root = new Folder(0o755);
    this.cwd = cwd;
  }

  // Resolves `path` to {parent, name, node}; `follow` says whether a link as
  // the last element is followed.
  Disk.prototype.locate = function (path, follow) {
    if (path === "") throw new Failure("ENOENT", path);
    // The file system takes no NUL in a name.
    if (path.indexOf("\0") >= 0) throw new Failure("EINVAL", path);
    var absolute = path.charAt(0) === "/" ? path : this.cwd.replace(/\/*$/, "/") + path;
    var pending = elementsOf(absolute);
    var trail = [this.root], names = [""];
    var hops = 0;
    var self = this;
    function here() { return "/" + names.slice(1).join("/"); }
    while (pending.length > 0) {
      var element = pending.shift();
      var folder = trail[trail.length - 1];
      if (folder.kind !== "folder") throw new Failure("ENOTDIR", absolute);
      if (element === "..") {
        if (trail.length > 1) { trail.pop(); names.pop(); }
        continue;
      }
      var node = folder.entries.get(element);
      var last = pending.length === 0;
      if (node === undefined) {
        if (last) return {parent: folder, name: element, node: null, path: here() + "/" + element};
        throw new Failure("ENOENT", absolute);
      }
      if (node.kind === "link" && (!last || follow)) {
        if (++hops > 40) throw new Failure("ELOOP", absolute);
        if (node.target.charAt(0) === "/") { trail = [self.root]; names = [""]; }
        pending = elementsOf(node.target).concat(pending);
        continue;
      }
      trail.push(node);
      names.push(element);
    }
    var at = trail[trail.length - 1];
    if (trail.length === 1) return {parent: null, name: "", node: this.root, path: "/"};
    return {parent: trail[trail.length - 2], name: names[names.length - 1], node: at, path: here()};
  };

  Disk.prototype.lookup = function (path, follow) {
    var found = this.locate(path, follow);
    if (found.node === null) throw new Failure("ENOENT", path);
    return found.node;
  };

  function elementsOf(path) {
    return path.split("/").filter(function (e) { return e !== "" && e !== "."; });
  }

  // The folder node at `path`, links on the way followed.
  Disk.prototype.folderAt = function (path) {
    var node = this.lookup(path, true);
    if (node.kind !== "folder") throw new Failure("ENOTDIR", path);
    return node;
  };

  // Resolves `relative` beneath the folder at `root` as the program resolves
  // a page's names: links are followed while they stay beneath it; one that
  // leads out (absolute, or climbing above it) fails with EXDEV, and the
  // 41st link with ELOOP. Gives {parent, name, node} like locate, with the
  // last element followed too.
  Disk.prototype.locateBeneath = function (root, relative) {
    if (relative.indexOf("\0") >= 0) throw new Failure("EINVAL", relative);
    var trail = [this.folderAt(root)];
    var pending = elementsOf(relative);
    var hops = 0;
    while (pending.length > 0) {
      var element = pending.shift();
      var folder = trail[trail.length - 1];
      if (element === "..") {
        if (trail.length === 1) throw new Failure("EXDEV", relative);
        trail.pop();
        continue;
      }
      var node = folder.entries.get(element);
      var last = pending.length === 0;
      if (node === undefined) {
        if (last) return {parent: folder, name: element, node: null};
        throw new Failure("ENOENT", relative);
      }
      if (node.kind === "link") {
        if (++hops > 40) throw new Failure("ELOOP", relative);
        if (node.target === "") throw new Failure("ENOENT", relative);
        if (node.target.charAt(0) === "/") throw new Failure("EXDEV", relative);
        pending = elementsOf(node.target).concat(pending);
        continue;
      }
      if (last) return {parent: folder, name: element, node: node};
      if (node.kind !== "folder") throw new Failure("ENOTDIR", relative);
      trail.push(node);
    }
    // A name that ends in a folder reached by "..", or by a link.
    return {parent: null, name: "", node: trail[trail.length - 1]};
  };

  // The folder `relative` names beneath `root`, passing through no link at
  // all (ELOOP), as extraction reaches where it writes; with `mode`, the
  // folders missing on the way are made with it.
  Disk.prototype.folderBeneath = function (root, relative, mode) {
    if (relative.indexOf("\0") >= 0) throw new Failure("EINVAL", relative);
    var folder = this.folderAt(root);
    elementsOf(relative).forEach(function (element) {
      var node = folder.entries.get(element);
      if (node === undefined) {
        if (mode === undefined) throw new Failure("ENOENT", relative);
        node = new Folder(mode);
        folder.entries.set(element, node);
      }
      if (node.kind === "link") throw new Failure("ELOOP", relative);
      if (node.kind !== "folder") throw new Failure("ENOTDIR", relative);
      folder = node;
    });
    return folder;
  };

  Disk.prototype.exists = function (path, follow) {
    try {
      return this.lookup(path, follow) !== null;
    } catch (failure) {
      if (failure instanceof Failure) return false;
      throw failure;
    }
  };

  // Creates `path` and its missing parents with `mode`; folders that exist stay.
  Disk.prototype.makeFolders = function (path, mode) {
    var absolute = path.charAt(0) === "/" ? path : this.cwd.replace(/\/*$/, "/") + path;
    var elements = absolute.split("/");
    var sofar = "";
    for (var i = 0; i < elements.length; i++) {
      if (elements[i] === "") continue;
      sofar += "/" + elements[i];
      var found = this.locate(sofar, true);
      if (found.node === null) found.parent.entries.set(found.name, new Folder(mode));
      else if (found.node.kind !== "folder") throw new Failure("ENOTDIR", sofar);
    }
  };

  Disk.prototype.writeFile = function (path, bytes, mode) {
    var found = this.locate(path, true);
    if (found.parent === null || found.parent.kind !== "folder") throw new Failure("ENOTDIR", path);
    storeFile(found, bytes, mode);
  };

  Disk.prototype.readFile = function (path) {
    return fileBytes(this.lookup(path, true));
  };

  // A page's file `relative` beneath the folder at `root` (see locateBeneath).
  // With `folderOnly` (the page's name ended in "/") it names a folder, as
  // for the file system, which refuses to create or empty a file by such a
  // name (EISDIR), whatever stands there.
  Disk.prototype.writeBeneath = function (root, relative, bytes, mode, folderOnly) {
    var found = this.locateBeneath(root, relative);
    if (folderOnly) throw new Failure("EISDIR", relative);
    storeFile(found, bytes, mode);
  };

  Disk.prototype.readBeneath = function (root, relative, folderOnly) {
    var found = this.locateBeneath(root, relative);
    if (found.node === null) throw new Failure("ENOENT", relative);
    if (folderOnly && found.node.kind !== "folder") throw new Failure("ENOTDIR", relative);
    return fileBytes(found.node);
  };

  function storeFile(found, bytes, mode) {
    if (found.node === null) found.parent.entries.set(found.name, new File(bytes, mode));
    else if (found.node.kind === "folder") throw new Failure("EISDIR", found.name);
    else found.node.bytes = bytes;
  }

  function fileBytes(node) {
    if (node.kind === "folder") throw new Failure("EISDIR", "");
    return node.bytes;
  }

  Disk.prototype.list = function (path) {
    var node = this.lookup(path, true);
    if (node.kind !== "folder") throw new Failure("ENOTDIR", path);
    return Array.from(node.entries.keys()).sort(compareBytes);
  };

  // Removes whatever stands at `path`, a folder with all it holds; a link
  // itself, not what it points to.
  Disk.prototype.remove = function (path) {
    var found = this.locate(path, false);
    if (found.node === null || found.parent === null) return false;
    found.parent.entries.delete(found.name);
    return true;
  };

  // ---- archives -------------------------------------------------------

  var crcTable = null;
  function crc32(bytes) {
    if (crcTable === null) {
      crcTable = new Uint32Array(256);
      for (var n = 0; n < 256; n++) {
        var c = n;
        for (var k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    var crc = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  function u16(bytes, at) { return bytes[at] | (bytes[at + 1] << 8); }
  function u32(bytes, at) { return (u16(bytes, at) | (u16(bytes, at + 2) << 16)) >>> 0; }
  function u64(bytes, at) { return u32(bytes, at) + u32(bytes, at + 4) * 0x100000000; }

  // The entries of a zip archive's central directory, in its order.
  function readCentralDirectory(bytes) {
    var end = -1;
    for (var at = bytes.length - 22; at >= 0 && at >= bytes.length - 22 - 0xFFFF; at--) {
      if (u32(bytes, at) === 0x06054B50) { end = at; break; }
    }
    if (end < 0) throw new Failure("Not a zip archive", "");
    var count = u16(bytes, end + 10);
    var offset = u32(bytes, end + 16);
    var locator = end - 20;
    if (locator >= 0 && u32(bytes, locator) === 0x07064B50) {
      var end64 = u64(bytes, locator + 8);
      if (u32(bytes, end64) !== 0x06064B50) throw new Failure("damaged zip64 end record", "");
      count = u64(bytes, end64 + 32);
      offset = u64(bytes, end64 + 48);
    }
    var entries = [];
    for (var i = 0; i < count; i++) {
      if (offset + 46 > bytes.length || u32(bytes, offset) !== 0x02014B50)
        throw new Failure("damaged central directory", "");
      var nameLength = u16(bytes, offset + 28), extraLength = u16(bytes, offset + 30);
      var entry = {
        madeBy: bytes[offset + 5],
        flags: u16(bytes, offset + 8),
        method: u16(bytes, offset + 10),
        crc: u32(bytes, offset + 16),
        compressedSize: u32(bytes, offset + 20),
        size: u32(bytes, offset + 24),
        attributes: u32(bytes, offset + 38),
        localOffset: u32(bytes, offset + 42),
        name: fromUtf8(bytes.subarray(offset + 46, offset + 46 + nameLength)),
      };
      var extra = offset + 46 + nameLength, extraEnd = extra + extraLength;
      while (extra + 4 <= extraEnd) {
        var id = u16(bytes, extra), length = u16(bytes, extra + 2), field = extra + 4;
        if (id === 0x0001) {
          if (entry.size === 0xFFFFFFFF) { entry.size = u64(bytes, field); field += 8; }
          if (entry.compressedSize === 0xFFFFFFFF) { entry.compressedSize = u64(bytes, field); field += 8; }
          if (entry.localOffset === 0xFFFFFFFF) entry.localOffset = u64(bytes, field);
        }
        extra += 4 + length;
      }
      entries.push(entry);
      offset = extraEnd + u16(bytes, offset + 32);
    }
    return entries;
  }

  // Kind and permission bits from the creator system and the attributes.
  function entryMode(entry) {
    var mode = {bits: 0, folder: false, link: false};
    var system = entry.madeBy;
    if (system === 0 || system === 11 || system === 14) {
      var dos = entry.attributes & 0xFF;
      mode.folder = (dos & 0x10) !== 0;
      mode.bits = mode.folder ? 0o777 : 0o666;
      if (dos & 0x01) mode.bits &= ~0o222;
    } else if (system === 3 || system === 19) {
      var unix = entry.attributes >>> 16;
      mode.bits = unix & 0o7777;
      mode.folder = (unix & 0xF000) === 0x4000;
      mode.link = (unix & 0xF000) === 0xA000;
    }
    if (entry.name.slice(-1) === "/") mode.folder = true;
    return mode;
  }

  function inflate(data) {
    var stream = new Blob([data]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
    return new Response(stream).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  // The entry's content, decompressed and checked against its size and CRC-32.
  function entryContent(bytes, entry) {
    var at = entry.localOffset;
    if (at + 30 > bytes.length || u32(bytes, at) !== 0x04034B50)
      return Promise.reject(new Failure("damaged local header", entry.name));
    if (entry.method !== 0 && entry.method !== 8)
      return Promise.reject(new Failure("unsupported compression method", entry.name));
    var start = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
    var data = bytes.subarray(start, start + entry.compressedSize);
    var content = entry.method === 0 ? Promise.resolve(data.slice()) : inflate(data);
    return content.catch(function () {
      throw new Failure("damaged deflate data", entry.name);
    }).then(function (out) {
      if (out.length !== entry.size) throw new Failure("size mismatch", entry.name);
      var descriptor = (entry.flags & 0x08) !== 0;
      if ((entry.crc !== 0 || descriptor) && crc32(out) !== entry.crc)
        throw new Failure("CRC-32 mismatch", entry.name);
      return out;
    });
  }

  function innerPath(entryName, archiveName, log) {
    if (entryName.indexOf("_at_") >= 0) {
      var elements = entryName.split("/");
      log("[" + elements.join(" ") + "]");
      var inner = joinPath(elements.slice(1));
      log(inner);
      return inner;
    }
    var name = entryName.split("demo/").join("");
    var slash = archiveName.lastIndexOf("/");
    var dot = archiveName.lastIndexOf(".");
    var base = dot > slash ? archiveName.slice(0, dot) : archiveName;
    return joinPath([base, name]);
  }

  // ---- the bridge -----------------------------------------------------

  function defaults() {
    return {
      home: "/home/user",
      operativeSystem: "linux",
      cwd: "/",
      umask: 0o022,
      // Each answer of the folder chooser in turn: the text it prints, or
      // null for a cancelled chooser. When they run out, it is cancelled.
      chooser: [],
      // Whether the open command starts for OpenBrowser. When it does not,
      // the program logs a line and ends: the stand-in answers no more.
      openBrowserStarts: true,
      // Whether the open command succeeds for OpenDataFolder (nobody hears).
      openCommandSucceeds: true,
      // Files put in the data folder at start: name -> text or Uint8Array.
      files: {},
    };
  }

  // A bridge over a disk of its own. `evaluate(statement)` runs a statement
  // in the page; each call is made in a task of its own, in the order issued.
  // `report(detail)`, when given, tells the page why a call failed (the
  // detail of the "brenikzarpfailure" event), in the same order.
  function Bridge(evaluate, options, report) {
    this.evaluate = evaluate;
    this.report = report || function () {};
    this.queue = [];
    this.running = false;
    this.layers = 0;
    this.ended = false;
    this.handoffs = [];
    this.log = [];
    this.configure(options || {});
  }

  Bridge.prototype.configure = function (options) {
    var settings = defaults();
    Object.keys(options).forEach(function (key) { settings[key] = options[key]; });
    this.settings = settings;
    this.chooserAnswers = Array.isArray(settings.chooser) ? settings.chooser.slice() : null;
    this.disk = new Disk(settings.cwd);
    this.dataPath = settings.home + kAppPaths[settings.operativeSystem];
    this.disk.makeFolders(this.dataPath, 0o755 & ~settings.umask);
    this.record = {DataPath: this.dataPath, OperativeSystem: settings.operativeSystem, FileList: "",
                   ChosenFolder: "", FileData: "", Version: 8};
    var self = this;
    Object.keys(settings.files).forEach(function (name) {
      var value = settings.files[name];
      var bytes = typeof value === "string" ? utf8(value) : value;
      self.disk.makeFolders(cleanPath(self.dataPath + name).replace(/\/[^/]*$/, ""), 0o755);
      self.disk.writeFile(self.dataPath + name, bytes, 0o644 & ~settings.umask);
    });
  };

  // What window.external.invoke does: hands `value` over, to be handled
  // after the page's code has gone on.
  Bridge.prototype.post = function (value) {
    if (typeof value !== "string") return;
    this.queue.push(value);
    if (!this.running) {
      this.running = true;
      var self = this;
      nextTask().then(function () { return self.drain(); });
    }
  };

  Bridge.prototype.drain = function () {
    var self = this;
    if (self.queue.length === 0 || self.ended) {
      self.running = false;
      return Promise.resolve();
    }
    return self.handle(self.queue.shift()).then(function () { return self.drain(); });
  };

  Bridge.prototype.say = function (statement) {
    var self = this;
    if (self.ended) return Promise.resolve();
    return nextTask().then(function () { self.evaluate(statement); });
  };

  // Why `call` failed, as the program tells it: the log line, and in a task
  // of its own the page's event, right before the error callback `statement`.
  Bridge.prototype.sayFailure = function (call, what, failure, statement) {
    var self = this;
    var reason = "can't " + what + ": " + failure.reason();
    self.logLine(reason);
    if (self.ended) return Promise.resolve();
    return nextTask().then(function () {
      if (!self.ended) self.report({call: call, callback: call + "OnError", reason: reason});
      return self.say(statement);
    });
  };

  Bridge.prototype.dataSync = function () {
    var r = this.record;
    var j = "{\"DataPath\":" + jsonText(r.DataPath) + ",\"OperativeSystem\":" + jsonText(r.OperativeSystem) +
            ",\"FileList\":" + jsonText(r.FileList) + ",\"ChosenFolder\":" + jsonText(r.ChosenFolder) +
            ",\"FileData\":" + jsonText(r.FileData) + ",\"Version\":" + r.Version + "}";
    return this.say("api.data=" + j + ";if(api.render){api.render(" + j + ");}");
  };

  Bridge.prototype.handle = function (text) {
    var self = this;
    var call = self.layers > 0 ? takeCall(text) : null;
    if (call !== null) {
      return self[call.method].apply(self, call.args).then(function () { return self.dataSync(); });
    }
    if (text !== "init") return Promise.resolve();
    self.layers++;
    return self.say(stubScript()).then(function () { return self.dataSync(); }).then(function () {
      return self.say("init()");
    });
  };

  // The call a posted text makes, by the program's rules; null when no
  // layer would take it.
  function takeCall(text) {
    var value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      return null;
    }
    if (value !== null && (typeof value !== "object" || Array.isArray(value))) return null;
    var members = {scope: null, method: null, params: null};
    if (value !== null) {
      Object.keys(value).forEach(function (key) {
        // Simple case folding, near enough for these three names.
        var folded = key in members ? key : key.toUpperCase().toLowerCase();
        if (Object.prototype.hasOwnProperty.call(members, folded)) members[folded] = {v: value[key]};
      });
    }
    function member(name) { return members[name] === null ? null : members[name].v; }
    var scope = member("scope"), method = member("method"), params = member("params");
    if (scope !== null && typeof scope !== "string") return null;
    if (method !== null && typeof method !== "string") return null;
    if (params !== null && !Array.isArray(params)) return null;
    if ((scope || "") !== "api") return null;
    var entry = kMethods.filter(function (e) { return e[0] === (method || ""); })[0];
    if (entry === undefined) return null;
    params = params || [];
    if (params.length < entry[1].length) return null;
    var args = [];
    for (var i = 0; i < entry[1].length; i++) {
      var element = params[i];
      if (entry[1][i] === "text") {
        if (element === null) args.push("");
        else if (typeof element === "string") args.push(element);
        else return null;
      } else {
        if (element === null) args.push(false);
        else if (typeof element === "boolean") args.push(element);
        else return null;
      }
    }
    return {method: entry[0], args: args};
  }

  Bridge.prototype.logLine = function (text) {
    this.log.push(text);
  };

  function passesThroughLink(failure) {
    return failure.code === "ELOOP" || failure.code === "EXDEV";
  }

  // Runs `work` and gives its Failure, the disk's "no", or null.
  function attempt(work) {
    try {
      work();
      return null;
    } catch (failure) {
      if (failure instanceof Failure) return failure;
      throw failure;
    }
  }

  // The line the program writes when an operation fails.
  Bridge.prototype.logFailure = function (what, failure) {
    this.logLine("can't " + what + ": " + failure.reason());
  };

  Bridge.prototype.WriteFile = function (name, contents, isDataAddress) {
    var self = this;
    if (name === "") return Promise.resolve();
    return self.say("api.writeFileStart()").then(function () {
      var target = self.dataPath + name;
      var failure = !isInsideFolder(self.dataPath, target) ?
          new Failure("the name leads out of the data folder", name) : attempt(function () {
            var bytes = isDataAddress ? dataAddressBytes(contents) : utf8(contents);
            self.disk.writeBeneath(self.dataPath, pathBelow(self.dataPath, target), bytes,
                                   0o644 & ~self.settings.umask, name.slice(-1) === "/");
          });
      if (failure !== null) return self.sayFailure("writeFile", "write " + name, failure, "api.writeFileOnError()");
      return self.say("api.writeFileOnSuccess()");
    });
  };

  // The payload behind "base64" and one more character, decoded up to its
  // first fault. The valid part is found with string searches and decoded by
  // the engine, so that an address of hundreds of megabytes takes seconds.
  function dataAddressBytes(address) {
    var at = address.indexOf("base64");
    // One more character: a whole code point, as the program counts it.
    var start = at < 0 ? -1 : at + 6;
    if (start >= 0 && start < address.length) {
      var unit = address.charCodeAt(start);
      start += unit >= 0xD800 && unit <= 0xDBFF && start + 1 < address.length &&
               (address.charCodeAt(start + 1) & 0xFC00) === 0xDC00 ? 2 : 1;
    } else if (at < 0) {
      // Without "base64" the payload starts at the seventh character.
      start = codePointOffset(address, 6);
    } else {
      start = address.length + 1;
    }
    if (start > address.length) throw new Failure("the data address ends before its payload", "");
    var payload = address.slice(start);
    if (/[\r\n]/.test(payload)) payload = payload.replace(/[\r\n]+/g, "");
    var fault = payload.search(/[^A-Za-z0-9+/]/);
    var length = fault < 0 ? payload.length : fault;
    var whole = length - length % 4;
    var valid = payload.slice(0, whole);
    // A last group of two or three characters counts when its padding follows.
    var rest = length - whole;
    if (rest === 2 && payload.substr(length, 2) === "==") valid += payload.substr(whole, 2) + "==";
    else if (rest === 3 && payload.charAt(length) === "=") valid += payload.substr(whole, 3) + "=";
    return decodeBase64(valid);
  }

  // The offset in UTF-16 units of the `count`th code point, or past the end.
  function codePointOffset(text, count) {
    var offset = 0;
    for (var k = 0; k < count; k++) {
      if (offset >= text.length) return text.length + 1;
      var unit = text.charCodeAt(offset);
      offset += unit >= 0xD800 && unit <= 0xDBFF && offset + 1 < text.length &&
                (text.charCodeAt(offset + 1) & 0xFC00) === 0xDC00 ? 2 : 1;
    }
    return offset;
  }

  // Well-formed base64 to bytes, by the engine's own decoder.
  function decodeBase64(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    if (typeof Buffer === "function") return new Uint8Array(Buffer.from(text, "base64"));
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  Bridge.prototype.ReadFile = function (name) {
    var self = this;
    if (name === "") return Promise.resolve();
    return self.say("api.readFileStart()").then(function () {
      var target = self.dataPath + name;
      var bytes;
      try {
        // A name that leads out of the data folder is refused as the program refuses it.
        if (!isInsideFolder(self.dataPath, target)) throw new Failure("EXDEV", name);
        bytes = self.disk.readBeneath(self.dataPath, pathBelow(self.dataPath, target), name.slice(-1) === "/");
      } catch (failure) {
        if (!(failure instanceof Failure)) throw failure;
        if (failure.code === "ENOENT") return undefined;
        return self.sayFailure("readFile", "read " + name, failure, "api.readFileOnError()");
      }
      self.record.FileData = fromUtf8(bytes);
      return self.say("api.data.FileData = '" + scriptLiteral(self.record.FileData, "'") + "';").then(function () {
        return self.say("api.readFileOnSuccess()");
      });
    });
  };

  Bridge.prototype.ReadDirectory = function (path) {
    var self = this;
    var names = [];
    var failure = attempt(function () { names = self.disk.list(path); });
    self.record.FileList = failure === null ? names.join(",") : "";
    return self.say("api.data.FileList=\"" + scriptLiteral(self.record.FileList, "\"") + "\";").then(function () {
      if (failure !== null) return self.sayFailure("readDirectory", "list " + path, failure, "api.readDirectoryOnError();");
      return self.say("api.readDirectoryOnSuccess();");
    });
  };

  Bridge.prototype.UnzipFile = function (name) {
    var self = this;
    if (name === "") return Promise.resolve();
    return self.say("api.unzipFileStart()").then(function () {
      return self.unzip(name).then(function () { return self.say("api.unzipFileOnSuccess()"); }, function (failure) {
        if (!(failure instanceof Failure)) throw failure;
        return self.sayFailure("unzipFile", "unpack " + name, failure, "api.unzipFileOnError()");
      });
    });
  };

  Bridge.prototype.unzip = function (archiveName) {
    var self = this, disk = self.disk, umask = self.settings.umask;
    var folder = cleanPath(self.dataPath);
    var bytes, entries;
    try {
      bytes = disk.readFile(self.dataPath + archiveName);
      entries = readCentralDirectory(bytes);
    } catch (failure) {
      // The archive library's texts name the archive, as the program's do.
      if (failure instanceof Failure && failure.code === "EISDIR") failure.code = "not a regular file";
      if (failure instanceof Failure && !(failure.code in kReasons))
        failure = new Failure(self.dataPath + archiveName + ": " + failure.code, archiveName);
      return Promise.reject(failure);
    }
    var log = function (text) { self.logLine(text); };
    var next = 0;
    function one() {
      if (next === entries.length) return Promise.resolve();
      var entry = entries[next++];
      var inner = innerPath(entry.name, archiveName, log);
      var target = inner === "" ? folder : joinPath([self.dataPath, inner]);
      log(target);
      if (target.indexOf(folder === "/" ? "/" : folder + "/") !== 0)
        return Promise.reject(new Failure(target + ": illegal file path", target));
      var below = target.slice(folder === "/" ? 1 : folder.length + 1);
      var slash = below.lastIndexOf("/");
      var place = {folder: slash < 0 ? "" : below.slice(0, slash), leaf: below.slice(slash + 1)};
      var mode = entryMode(entry);
      var parent;
      try {
        replace(place);
        // Never through a link, nor into one a replace left: it must not
        // redirect the write.
        parent = disk.folderBeneath(folder, place.folder, 0o777 & ~umask);
        if (mode.folder) {
          if (!parent.entries.has(place.leaf)) parent.entries.set(place.leaf, new Folder(0o777 & ~umask));
          return one();
        }
        var there = parent.entries.get(place.leaf);
        if (there !== undefined && there.kind === "link" && !mode.link) throw new Failure("ELOOP", target);
        if (there !== undefined && there.kind === "folder") throw new Failure("EISDIR", target);
        if (there === undefined || there.kind === "link")
          parent.entries.set(place.leaf, new File(new Uint8Array(0), mode.bits & ~umask));
        else there.bytes = new Uint8Array(0);
      } catch (failure) {
        if (mode.folder && failure instanceof Failure && !passesThroughLink(failure)) return one();
        return Promise.reject(failure);
      }
      return entryContent(bytes, entry).then(function (content) {
        if (mode.link) {
          parent.entries.delete(place.leaf);
          var destination = fromUtf8(content);
          if (destination === "") throw new Failure("ENOENT", target);
          parent.entries.set(place.leaf, new Link(destination));
        } else {
          parent.entries.get(place.leaf).bytes = content;
        }
        return one();
      });
    }
    // What stands there goes, a link itself; a dangling link stays. A folder
    // on the way that is not there leaves nothing to replace.
    function replace(place) {
      var parent;
      try {
        parent = disk.folderBeneath(folder, place.folder);
      } catch (failure) {
        if (failure instanceof Failure && !passesThroughLink(failure)) return;
        throw failure;
      }
      var there = parent.entries.get(place.leaf);
      if (there === undefined) return;
      var path = folder + "/" + (place.folder === "" ? "" : place.folder + "/") + place.leaf;
      if (there.kind === "link" && !disk.exists(path, true)) return;
      parent.entries.delete(place.leaf);
    }
    return one();
  };

  Bridge.prototype.MoveFile = function (source, destination) {
    var self = this;
    return self.say("api.moveFileStart()").then(function () {
      var failure = attempt(function () { self.move(source, destination); });
      if (failure !== null)
        return self.sayFailure("moveFile", "move " + source + " to " + destination, failure, "api.moveFileOnError()");
      return self.say("api.moveFileOnSuccess()");
    });
  };

  function baseName(path) {
    if (path === "") return ".";
    var trimmed = path.replace(/\/+$/, "");
    if (trimmed === "") return "/";
    return trimmed.slice(trimmed.lastIndexOf("/") + 1);
  }

  Bridge.prototype.move = function (source, destination) {
    var disk = this.disk, umask = this.settings.umask;
    var base = baseName(source);
    if (destination === "") throw new Failure("empty destination", "");
    if (destination.charAt(0) === "~") destination = this.settings.home + destination.slice(1);
    if (destination === "") throw new Failure("the destination resolves to nothing", "");
    if (destination.slice(-1) !== "/") destination += "/";
    try {
      disk.lookup(destination, true);
    } catch (failure) {
      if (!(failure instanceof Failure)) throw failure;
      if (failure.code === "ENOENT") attempt(function () { disk.makeFolders(destination, 0o700 & ~umask); });
    }
    var target = destination + base;
    if (base === "." || base === ".." || base === "/")
      throw new Failure("the source has no name of its own: " + source, source);
    var cwd = this.settings.cwd;
    function absolute(path) { return cleanPath(path.charAt(0) === "/" ? path : cwd + "/" + path); }
    var from = absolute(source), to = absolute(target);
    if (from === to || to.indexOf(from + "/") === 0 || from.indexOf(to + "/") === 0)
      throw new Failure(source + " and " + target + " are the same or one holds the other", source);
    this.logLine(target);
    var moving = disk.locate(source, false);
    if (moving.node === null || moving.parent === null) throw new Failure("ENOENT", source);
    var place = disk.locate(target, false);
    if (place.parent === null || place.parent.kind !== "folder") throw new Failure("ENOTDIR", target);
    if (place.node === moving.node) throw new Failure("source and target are the same entry", source);
    moving.parent.entries.delete(moving.name);
    place.parent.entries.set(place.name, moving.node);
  };

  Bridge.prototype.OpenDataFolder = function () {
    if (!this.disk.exists(this.dataPath, true)) {
      this.logFailure("open the data folder", new Failure("ENOENT", this.dataPath));
      return Promise.resolve();
    }
    this.handoffs.push({operation: "OpenDataFolder", argument: this.dataPath,
                        succeeded: this.settings.openCommandSucceeds});
    if (!this.settings.openCommandSucceeds) {
      var opener = this.settings.operativeSystem === "darwin" ? "open" : "xdg-open";
      this.logFailure("open the data folder", new Failure(opener + " exited with status 1", ""));
    }
    return Promise.resolve();
  };

  Bridge.prototype.OpenBrowser = function (address) {
    this.handoffs.push({operation: "OpenBrowser", argument: address, succeeded: this.settings.openBrowserStarts});
    if (!this.settings.openBrowserStarts) {
      // The program logs the failure and ends with status 1.
      this.logLine("exec: \"xdg-open\": executable file not found in $PATH");
      this.ended = true;
      if (root.console) root.console.error("brenikzarp stand-in: the program would end here (status 1)");
    }
    return Promise.resolve();
  };

  Bridge.prototype.PromptForFolder = function () {
    var answer = null;
    if (this.chooserAnswers !== null) answer = this.chooserAnswers.length > 0 ? this.chooserAnswers.shift() : null;
    else if (typeof this.settings.chooser === "function") answer = this.settings.chooser();
    this.handoffs.push({operation: "PromptForFolder", answer: answer});
    var chooser = this.settings.operativeSystem === "darwin" ? "osascript" : "zenity";
    var path = answer === null ? new Failure(chooser + " exited with status 1", "") :
                                 chooserOutputToPath(this.settings.operativeSystem, answer);
    if (path instanceof Failure)
      return this.sayFailure("promptForFolder", "choose a folder", path, "api.promptForFolderOnError()");
    this.record.ChosenFolder = path;
    var self = this;
    return self.say("api.data.ChosenFolder=\"" + scriptLiteral(path, "\"") + "\"").then(function () {
      return self.say("api.promptForFolderOnSuccess()");
    });
  };

  // The chosen folder, or the Failure the program reports.
  function chooserOutputToPath(system, output) {
    var text = output.replace(/^[ \t\n\v\f\r]+|[ \t\n\v\f\r]+$/g, "");
    if (text === "") return new Failure("the chooser printed no folder", "");
    if (system === "darwin") return "/" + joinPath(text.split(":").slice(1));
    if (text.charAt(0) !== "/") return new Failure("the chooser printed no absolute path", "");
    return cleanPath(text);
  }

  // ---- downloads ------------------------------------------------------

  var kDownloadTexts = {
    NetworkError: "The download failed on the network.",
    HttpError: "The server did not send the file.",
    ChecksumError: "The file does not have the SHA-256 asked for.",
    SizeError: "The file does not have the size asked for.",
    DiskFullError: "The disk took no more.",
    NameError: "The name does not lead to a file in the data folder.",
    AbortError: "The download was aborted.",
    UrlError: "Only https, or http to this machine, may be downloaded.",
    DescriptorError: "The program had no file descriptor left.",
    DocumentError: "Only the start page's own documents may download.",
  };
  var kLoopback = {"127.0.0.1": true, "localhost": true, "[::1]": true};

  function downloadFailure(name, status) {
    var error = new Error(status ? kDownloadTexts[name] + " (" + status + ")" : kDownloadTexts[name]);
    error.name = name;
    if (status) error.status = status;
    return error;
  }

  function downloadAddress(text, base) {
    var address = null;
    try {
      address = base ? new URL(text, base) : new URL(text);
    } catch (error) {
      return null;
    }
    var allowed = address.protocol === "https:" ||
                  (address.protocol === "http:" && kLoopback[address.hostname] === true);
    return allowed ? address : null;
  }

  function hex(buffer) {
    return Array.from(new Uint8Array(buffer), function (b) { return (b < 16 ? "0" : "") + b.toString(16); })
        .join("");
  }

  // What a download and an install check of their options alike, as the
  // program's window does: the error to reject with, or null.
  function optionsError(options) {
    var sha256 = options.sha256, size = options.size;
    if (sha256 !== undefined && (typeof sha256 !== "string" || !/^[0-9a-fA-F]{64}$/.test(sha256)))
      return new TypeError("options.sha256 is not 64 hexadecimal digits");
    if (size !== undefined && !(Number.isSafeInteger(size) && size >= 0))
      return new TypeError("options.size is not a whole number of bytes");
    return null;
  }

  // brenikzarp.download over `fetch` and the disk in memory: the same checks,
  // progress, abort and error names as the program; no resuming, and no full
  // disk. `base` is the page's address, for relative ones.
  Bridge.prototype.download = function (url, name, options, base) {
    var self = this;
    options = options || {};
    return new Promise(function (resolve, reject) {
      var address = typeof url === "string" ? downloadAddress(url, base) : null;
      if (address === null) return reject(downloadFailure("UrlError"));
      if (typeof name !== "string" || name === "") return reject(downloadFailure("NameError"));
      var wrong = optionsError(options);
      if (wrong) return reject(wrong);
      var sha256 = options.sha256, size = options.size, signal = options.signal;
      if (signal && signal.aborted) return reject(downloadFailure("AbortError"));
      var target = self.dataPath + name;
      if (!isInsideFolder(self.dataPath, target) || name.slice(-1) === "/")
        return reject(downloadFailure("NameError"));
      var onProgress = typeof options.onProgress === "function" ? options.onProgress : null;
      var progress = function (received, total) {
        if (!onProgress) return;
        try {
          onProgress(received, total);
        } catch (error) {
          setTimeout(function () { throw error; }, 0);
        }
      };
      var failed = function (error) {
        if (error && error.name === "AbortError" || (signal && signal.aborted)) {
          reject(downloadFailure("AbortError"));
        } else if (error && error.brenikzarp) {
          reject(error.brenikzarp);
        } else {
          reject(downloadFailure("NetworkError"));
        }
      };
      var last = -Infinity;
      var report = function (phase, received, total) {
        var now = Date.now();
        if (now - last < 100) return;
        last = now;
        progress(received, total);
      };
      fetchArchive(address, size, signal, report).then(function (fetched) {
        var bytes = fetched.bytes, received = bytes.length, total = fetched.total;
        if (size !== undefined && received !== size) throw {brenikzarp: downloadFailure("SizeError")};
        return crypto.subtle.digest("SHA-256", bytes).then(function (digest) {
          var sum = hex(digest);
          if (sha256 !== undefined && sha256.toLowerCase() !== sum)
            throw {brenikzarp: downloadFailure("ChecksumError")};
          var below = pathBelow(self.dataPath, target);
          var failure = attempt(function () {
            if (below.indexOf("/") >= 0)
              self.disk.makeFolders(cleanPath(target).replace(/\/[^/]*$/, ""),
                                    0o755 & ~self.settings.umask);
            self.disk.writeBeneath(self.dataPath, below, bytes, 0o644 & ~self.settings.umask, false);
          });
          if (failure !== null) throw {brenikzarp: downloadFailure("NameError")};
          // As in the program: the file has its name, so a cancel from
          // here on (from within the last report, say) comes too late;
          // that report comes no sooner than 100 ms after the one before.
          return new Promise(function (done) {
            setTimeout(done, Math.max(0, last + 100 - Date.now()));
          }).then(function () {
            progress(received, total);
            resolve({size: received, sha256: sum});
          });
        });
      }).catch(failed);
    });
  };

  // ---- installs and removals --------------------------------------------

  function installFailure(name, message, path) {
    var error = new Error(message || kDownloadTexts[name] || name);
    error.name = name;
    if (path) error.path = path;
    return error;
  }

  // Progress for a page at most every 100 ms, whatever the phase.
  function progressReporter(onProgress) {
    var last = -Infinity;
    return function (phase, bytes, totalBytes, entries, totalEntries) {
      if (typeof onProgress !== "function") return;
      var now = Date.now();
      if (now - last < 100) return;
      last = now;
      try {
        onProgress({phase: phase, bytes: bytes, totalBytes: totalBytes, entries: entries,
                    totalEntries: totalEntries});
      } catch (error) {
        setTimeout(function () { throw error; }, 0);
      }
    };
  }

  // A download's or an install's bytes over `fetch`, with the checks of an
  // answer: {bytes, total}, the total the answer announced (or null). Each
  // part read is reported as `report("download", received, total)`.
  function fetchArchive(address, size, signal, report) {
    return fetch(address.href, {signal: signal, credentials: "include"}).then(function (response) {
      if (response.url && downloadAddress(response.url) === null)
        throw {brenikzarp: downloadFailure("UrlError")};
      if (!response.ok) throw {brenikzarp: downloadFailure("HttpError", response.status)};
      var length = response.headers.get("Content-Length");
      var total = length !== null && /^\d+$/.test(length) ? Number(length) : null;
      if (size !== undefined && total !== null && total !== size)
        throw {brenikzarp: downloadFailure("SizeError")};
      var reader = response.body.getReader();
      var chunks = [], received = 0;
      var read = function () {
        return reader.read().then(function (part) {
          if (part.done) return null;
          chunks.push(part.value);
          received += part.value.length;
          if (size !== undefined && received > size) throw {brenikzarp: downloadFailure("SizeError")};
          report("download", received, total, 0, null);
          // A cancel from within the report: a read of an aborted answer
          // whose bytes have all come may never settle under Node.
          if (signal && signal.aborted) {
            reader.cancel().catch(function () {});
            throw {brenikzarp: downloadFailure("AbortError")};
          }
          return read();
        });
      };
      return read().then(function () {
        var bytes = new Uint8Array(received), at = 0;
        chunks.forEach(function (chunk) { bytes.set(chunk, at); at += chunk.length; });
        return {bytes: bytes, total: total};
      });
    });
  }

  // Unpacks `bytes` as it is into a new folder: every entry at its own path,
  // nothing through a link, no name or link leading out of the folder.
  function unpackAsIs(bytes, umask, signal, report) {
    var product = new Folder(0o777 & ~umask);
    var entries;
    try {
      entries = readCentralDirectory(bytes);
    } catch (failure) {
      return Promise.reject(installFailure("ArchiveError", failure.code, ""));
    }
    var totalBytes = entries.reduce(function (sum, entry) { return sum + entry.size; }, 0);
    var done = 0, written = 0;
    function damaged(entry, why) { return installFailure("ArchiveError", why, entry.name); }
    function one() {
      if (signal && signal.aborted) return Promise.reject(downloadFailure("AbortError"));
      if (done === entries.length) return Promise.resolve(product);
      var entry = entries[done];
      var mode = entryMode(entry);
      var elements = entry.name.split("/").filter(function (e) { return e !== "" && e !== "."; });
      if (entry.name.charAt(0) === "/" || elements.indexOf("..") >= 0 || elements.length === 0)
        return Promise.reject(damaged(entry, "the name leads out of the product's folder"));
      var folder = product;
      for (var i = 0; i < elements.length - 1; i++) {
        var node = folder.entries.get(elements[i]);
        if (node === undefined) {
          node = new Folder(0o777 & ~umask);
          folder.entries.set(elements[i], node);
        }
        if (node.kind !== "folder") return Promise.reject(damaged(entry, kReasons[node.kind === "link" ? "ELOOP" : "ENOTDIR"]));
        folder = node;
      }
      var leaf = elements[elements.length - 1];
      if (mode.folder) {
        var there = folder.entries.get(leaf);
        if (there === undefined) folder.entries.set(leaf, new Folder(0o777 & ~umask));
        else if (there.kind !== "folder") return Promise.reject(damaged(entry, kReasons.ENOTDIR));
        done++;
        return one();
      }
      return entryContent(bytes, entry).then(function (content) {
        if (mode.link) {
          var target = fromUtf8(content);
          var climbed = elements.length - 1;
          var leads = target === "" || target.charAt(0) === "/" ||
              target.split("/").some(function (e) {
                climbed += e === ".." ? -1 : (e === "" || e === "." ? 0 : 1);
                return climbed < 0;
              });
          if (leads) throw damaged(entry, "the link leads out of the product's folder");
          folder.entries.set(leaf, new Link(target));
        } else {
          var there = folder.entries.get(leaf);
          if (there !== undefined && there.kind === "folder") throw damaged(entry, kReasons.EISDIR);
          folder.entries.set(leaf, new File(content, mode.bits & ~umask));
        }
        done++;
        written += content.length;
        report("unpack", written, totalBytes, done, entries.length);
        return one();
      }, function (failure) {
        if (failure instanceof Failure) throw damaged(entry, failure.code);
        throw failure;
      });
    }
    return one();
  }

  // brenikzarp.install over the disk in memory: one volume, no resuming, the
  // same names, phases and progress as the program. A cancel counts until the
  // product is put in place, as in the program.
  Bridge.prototype.install = function (source, destination, options, base) {
    var self = this, disk = self.disk, umask = self.settings.umask;
    options = options || {};
    return new Promise(function (resolve, reject) {
      if (typeof source !== "string" || source === "")
        return reject(installFailure("NameError", "the source is neither an address nor a name"));
      if (typeof destination !== "string" || destination === "")
        return reject(installFailure("NameError", "the destination is empty"));
      var fromAddress = /^[a-z][a-z0-9+.-]*:/i.test(source);
      var address = fromAddress ? downloadAddress(source, base) : null;
      if (fromAddress && address === null) return reject(downloadFailure("UrlError"));
      var wrong = optionsError(options);
      if (wrong) return reject(wrong);
      var sha256 = options.sha256, size = options.size, signal = options.signal;
      if (signal && signal.aborted) return reject(downloadFailure("AbortError"));
      var report = progressReporter(options.onProgress);
      var path = fromAddress ? address.pathname : source;
      var name = path.slice(path.lastIndexOf("/") + 1).replace(/\.zip$/i, "");
      if (name === "" || name === "." || name === ".." || name.indexOf("%") >= 0)
        return reject(installFailure("NameError", "the source names no archive", source));
      var folder = destination.charAt(0) === "~" ? self.settings.home + destination.slice(1) : destination;
      if (folder.charAt(0) !== "/") folder = self.settings.cwd.replace(/\/*$/, "/") + folder;
      folder = cleanPath(folder);
      var target = folder === "/" ? "/" + name : folder + "/" + name;
      var archive;
      if (fromAddress) {
        archive = fetchArchive(address, size, signal, report).then(function (fetched) { return fetched.bytes; });
      } else {
        var inside = self.dataPath + source;
        if (!isInsideFolder(self.dataPath, inside))
          return reject(installFailure("NameError", kReasons.EXDEV, source));
        try {
          archive = Promise.resolve(disk.readBeneath(self.dataPath, pathBelow(self.dataPath, inside), false));
        } catch (failure) {
          if (!(failure instanceof Failure)) throw failure;
          return reject(installFailure("NameError", failure.reason(), source));
        }
      }
      var checked = fromAddress || sha256 !== undefined || size !== undefined;
      var sum;
      archive.then(function (bytes) {
        if (!options.replace && disk.exists(target, false))
          throw installFailure("ExistsError", "File exists", target);
        if (size !== undefined && bytes.length !== size) throw downloadFailure("SizeError");
        return crypto.subtle.digest("SHA-256", bytes).then(function (digest) {
          sum = hex(digest);
          if (sha256 !== undefined && sha256.toLowerCase() !== sum) throw downloadFailure("ChecksumError");
          return unpackAsIs(bytes, umask, signal, report).then(function (product) {
            return {product: product, size: bytes.length};
          });
        });
      }).then(function (unpacked) {
        report("place", unpacked.size, unpacked.size, 0, null);
        if (signal && signal.aborted) throw downloadFailure("AbortError");
        var failure = attempt(function () {
          if (!disk.exists(folder, true)) disk.makeFolders(folder, 0o700 & ~umask);
          var place = disk.locate(target, false);
          if (place.parent === null || place.parent.kind !== "folder") throw new Failure("ENOTDIR", target);
          if (place.node !== null && !options.replace) throw new Failure("EEXIST", target);
          place.parent.entries.set(place.name, unpacked.product);
        });
        if (failure !== null) {
          var named = failure.code === "EEXIST" ? "ExistsError" : "FileError";
          throw installFailure(named, failure.code === "EEXIST" ? "File exists" : failure.reason(), target);
        }
        resolve(checked ? {path: target, size: unpacked.size, sha256: sum} : {path: target});
      }).catch(function (error) {
        if (error && error.brenikzarp) reject(error.brenikzarp);
        else if (error instanceof Error && error.name !== "TypeError" && error.name !== "AbortError")
          reject(error);
        else if (error && error.name === "AbortError" || (signal && signal.aborted))
          reject(downloadFailure("AbortError"));
        else reject(downloadFailure("NetworkError"));
      });
    });
  };

  // brenikzarp.remove: a file or a folder of the data folder; links on the
  // way followed while they stay inside, the last element never.
  Bridge.prototype.remove = function (name, options) {
    var self = this;
    options = options || {};
    return new Promise(function (resolve, reject) {
      if (typeof name !== "string" || name === "")
        return reject(installFailure("NameError", "the name is empty"));
      var signal = options.signal;
      if (signal && signal.aborted) return reject(downloadFailure("AbortError"));
      var inside = self.dataPath + name;
      if (!isInsideFolder(self.dataPath, inside))
        return reject(installFailure("NameError", kReasons.EXDEV, name));
      var below = pathBelow(self.dataPath, inside);
      var slash = below.lastIndexOf("/");
      var failure = attempt(function () {
        var parent = slash < 0 ? self.disk.folderAt(self.dataPath) :
            self.disk.locateBeneath(self.dataPath, below.slice(0, slash)).node;
        if (parent === null) throw new Failure("ENOENT", name);
        if (parent.kind !== "folder") throw new Failure("ENOTDIR", name);
        var leaf = below.slice(slash + 1);
        if (!parent.entries.has(leaf)) throw new Failure("ENOENT", name);
        parent.entries.delete(leaf);
      });
      if (failure !== null) {
        return reject(installFailure(passesThroughLink(failure) ? "NameError" : "FileError",
                                     failure.reason(), name));
      }
      resolve({path: self.dataPath + name});
    });
  };

  // A task of its own for each statement, as the window hands them over.
  var nextTask = (function () {
    if (typeof MessageChannel === "undefined") {
      return function () { return new Promise(function (resolve) { setTimeout(resolve, 0); }); };
    }
    var channel = new MessageChannel(), waiting = [];
    channel.port1.onmessage = function () { waiting.shift()(); };
    // Under Node an open port would keep the process alive for nothing.
    if (typeof channel.port1.unref === "function") channel.port1.unref();
    return function () {
      return new Promise(function (resolve) {
        waiting.push(resolve);
        channel.port2.postMessage(null);
      });
    };
  })();

  var exported = {
    Bridge: Bridge,
    stubScript: stubScript,
    jsonText: jsonText,
    scriptLiteral: scriptLiteral,
    cleanPath: cleanPath,
    joinPath: joinPath,
    downloadTexts: kDownloadTexts,
  };
  if (typeof module !== "undefined" && module.exports) module.exports = exported;

  if (typeof root.window === "undefined" || (root.external && typeof root.external.invoke === "function"))
    return;

  var globalEval = eval;
  var bridge = new Bridge(function (statement) {
    try {
      globalEval(statement);
    } catch (error) {
      // As in the program's window: a failing statement fails alone, and is
      // reported as uncaught, to window.onerror and the console, before the
      // next statement runs.
      if (typeof root.reportError === "function") root.reportError(error);
      else setTimeout(function () { throw error; }, 0);
    }
  }, root.brenikzarpStandinOptions || {}, function (detail) {
    // To the top document, as the program's window tells it.
    if (root.document) root.document.dispatchEvent(new CustomEvent("brenikzarpfailure", {detail: detail}));
  });
  root.external = root;
  root.invoke = function (arg) { bridge.post(arg); };
  root.brenikzarp = root.brenikzarp || {};
  root.brenikzarp.download = function (url, name, options) {
    return bridge.download(url, name, options, root.document ? root.document.baseURI : undefined);
  };
  root.brenikzarp.install = function (source, destination, options) {
    return bridge.install(source, destination, options, root.document ? root.document.baseURI : undefined);
  };
  root.brenikzarp.remove = function (name, options) { return bridge.remove(name, options); };
  root.brenikzarpStandin = {
    // Starts over with a fresh disk and record, with `options` over the defaults.
    configure: function (options) { bridge.configure(options || {}); },
    // The hand-offs asked for so far, oldest first.
    handoffs: bridge.handoffs,
    // The lines the program would write on standard error.
    log: bridge.log,
    // Reads a file of the in-memory disk, or null.
    readFile: function (path) {
      try {
        return bridge.disk.readFile(path);
      } catch (failure) {
        return null;
      }
    },
    bridge: bridge,
  };
})(typeof window !== "undefined" ? window : globalThis);

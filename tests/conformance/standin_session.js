// Runs one session through the browser stand-in of the bridge, as the
// headless host runs it through the program: reads the posted values, one
// JSON value a line, from the file named by argv[2], takes its options as
// JSON from argv[3], and prints every statement the page would run, one JSON
// text a line, and each failure told to the page where it came, as the
// headless host writes it ({"failure": {"call", "reason"}}), then the
// stand-in's log lines and hand-offs as one last line.
"use strict";

const fs = require("fs");
const path = require("path");

const standin = require(path.join(process.env.BZ_SDK_DIR, "brenikzarp-standin.js"));

process.on("unhandledRejection", (error) => {
  process.stderr.write("unhandled: " + String(error && error.stack) + "\n");
  process.exit(1);
});

async function main() {
  const lines = fs.readFileSync(process.argv[2], "utf8").split("\n").filter((l) => l.trim() !== "");
  const statements = [];
  const bridge = new standin.Bridge((statement) => statements.push(statement), JSON.parse(process.argv[3]),
                                    (detail) => statements.push({failure: detail}));
  for (const line of lines) bridge.post(JSON.parse(line));
  while (bridge.running) await new Promise((resolve) => setTimeout(resolve, 1));
  for (const statement of statements) process.stdout.write(JSON.stringify(statement) + "\n");
  process.stdout.write(JSON.stringify({log: bridge.log, handoffs: bridge.handoffs}) + "\n");
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack) + "\n");
  process.exit(1);
});


if (typeof api === 'undefined') {
	api = {};
}

api.moveFile = function(a0,a1) {
	window.external.invoke(JSON.stringify({scope: "api", method: "MoveFile", params: [a0,a1]}));
};

api.openBrowser = function(a0) {
	window.external.invoke(JSON.stringify({scope: "api", method: "OpenBrowser", params: [a0]}));
};

api.openDataFolder = function() {
	window.external.invoke(JSON.stringify({scope: "api", method: "OpenDataFolder", params: []}));
};

api.promptForFolder = function() {
	window.external.invoke(JSON.stringify({scope: "api", method: "PromptForFolder", params: []}));
};

api.readDirectory = function(a0) {
	window.external.invoke(JSON.stringify({scope: "api", method: "ReadDirectory", params: [a0]}));
};

api.readFile = function(a0) {
	window.external.invoke(JSON.stringify({scope: "api", method: "ReadFile", params: [a0]}));
};

api.unzipFile = function(a0) {
	window.external.invoke(JSON.stringify({scope: "api", method: "UnzipFile", params: [a0]}));
};

api.writeFile = function(a0,a1,a2) {
	window.external.invoke(JSON.stringify({scope: "api", method: "WriteFile", params: [a0,a1,a2]}));
};


// The page's lint: ESLint's recommended rules over web/, which runs as ES
// modules in WebKit. The tools are installed with the page journeys'.
const { createRequire } = require("node:module");
const journeys = createRequire(`${__dirname}/tests/page/package.json`);
const js = journeys("@eslint/js");
const globals = journeys("globals");

module.exports = [
  { files: ["web/**/*.js"], ...js.configs.recommended },
  {
    files: ["web/**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.browser },
  },
];

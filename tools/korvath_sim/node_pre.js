// Under node the loader reads the .wasm beside this script instead of fetching it.
if (typeof process === 'object' && typeof require === 'function') {
  Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'korvath-sim.wasm'));
}

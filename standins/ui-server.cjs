'use strict';
// The UI-server stand-in under the service's file name; the server and its route modules
// live in ui-server/.
require(require('node:path').join(__dirname, 'ui-server', 'server.cjs'));

'use strict';
// Every group shares one browser host and one Chromium; see lib/env.js.
const { before, after } = require('node:test');
const { setup, teardown } = require('./lib/env');

before(setup, { timeout: 120000 });
after(teardown);

require('./groups/frame');
require('./groups/mux');
require('./groups/tools');
require('./groups/editor');
require('./groups/history');
require('./groups/look');

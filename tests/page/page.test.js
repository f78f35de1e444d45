'use strict';
// Every group shares one browser host and one Chromium; see lib/env.js.
const { before, after } = require('node:test');
const { setup, teardown } = require('./lib/env');

before(setup, { timeout: 120000 });
after(teardown);

// CORVANE_PAGE_GROUPS=mux,history runs only those groups.
const GROUPS = ['frame', 'mux', 'tools', 'editor', 'sync', 'history', 'look', 'session', 'access', 'picker', 'phone',
  'upload'];
const only = (process.env.CORVANE_PAGE_GROUPS || '').split(',').filter(Boolean);
for (const g of GROUPS) if (only.length === 0 || only.includes(g)) require('./groups/' + g);

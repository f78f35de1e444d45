'use strict';
// Starts the browser host with the real backend and talks to its test endpoints.
const { spawn } = require('node:child_process');
const readline = require('node:readline');

class Host {
  static start(binary, args = []) {
    return new Promise((resolve, reject) => {
      const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
      const lines = readline.createInterface({ input: child.stdout });
      const failTimer = setTimeout(() => reject(new Error('browser host did not start')), 60000);
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error('browser host ended early with ' + code)));
      lines.once('line', (line) => {
        clearTimeout(failTimer);
        const url = new URL(line.trim());
        resolve(new Host(child, url));
      });
    });
  }

  constructor(child, url) {
    this.child = child;
    this.pageURL = url.href;
    this.origin = url.origin;
    this.token = url.searchParams.get('token');
  }

  async request(method, path, body) {
    const res = await fetch(this.origin + path, {
      method,
      headers: { 'X-Corvane-Token': this.token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(method + ' ' + path + ': HTTP ' + res.status);
    return res.json();
  }

  queueDialogs(answers) {
    return this.request('POST', '/__test/dialogs', answers);
  }

  opened() {
    return this.request('GET', '/__test/opened');
  }

  emit(event, payload) {
    return this.request('POST', '/__test/emit', { event, payload });
  }

  // Calls an operation directly, as the page's runtime does.
  async call(name, ...args) {
    const answer = await this.request('POST', '/__corvane/call', { name, args });
    if (!answer.ok) throw new Error(answer.error);
    return answer.result;
  }

  stop() {
    return new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      this.child.removeAllListeners('exit');
      this.child.once('exit', () => resolve());
      this.child.kill('SIGTERM');
    });
  }
}

module.exports = { Host };

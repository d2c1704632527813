// Starts the real Corvane program in an isolated desktop session for a test: its own
// HOME and XDG folders, its own X server (Xvfb) and session bus, and ends all of it.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, openSync, readFileSync, existsSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:net';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const program = process.env.CORVANE_PROGRAM;
if (!program) throw new Error('CORVANE_PROGRAM must name the corvane program to test');

// Where the program tests' own small tools were built.
export const toolsFolder = process.env.CORVANE_TEST_TOOLS;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(probe, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

function readFirstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    stream.on('error', reject);
    stream.on('end', () => reject(new Error('stream ended before a line arrived')));
  });
}

function ended(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once('exit', (code, signal) => resolve({ code, signal }));
  });
}

async function stopChild(child, grace = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const done = await Promise.race([ended(child), sleep(grace).then(() => null)]);
  if (!done) {
    child.kill('SIGKILL');
    await ended(child);
  }
}

// Every process on the machine as {pid, parent, state, id}; `id` adds the start time to the
// pid, so a pid the kernel has handed to a new process is not taken for the old one.
function processEntry(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { pid: Number(pid), state: fields[0], parent: Number(fields[1]), id: `${pid}/${fields[19]}` };
  } catch {
    return null;  // gone meanwhile
  }
}

function processTable() {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).map(processEntry).filter(Boolean);
}

// The pids of processes whose parent is `pid`.
export function childrenOf(pid) {
  return processTable().filter((p) => p.parent === pid).map((p) => p.pid);
}

// `pid` and every process below it.
export function treeOf(pid) {
  const table = processTable();
  const found = [pid];
  for (let i = 0; i < found.length; i++) {
    for (const p of table) if (p.parent === found[i]) found.push(p.pid);
  }
  return found;
}

const pointsInto = (text, folder) => text === folder || text.includes(`${folder}/`);

// Whether a process was started for the session folder: its environment or its working
// folder points into it. This finds the processes that left the session's tree (WebKit's
// helpers, bus-activated services reparented to init) as well.
function belongsToFolder(pid, folder) {
  try {
    if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').some((entry) => pointsInto(entry, folder))) return true;
  } catch {
    // gone, or not ours to read
  }
  try {
    return pointsInto(readlinkSync(`/proc/${pid}/cwd`), folder);
  } catch {
    return false;
  }
}

// The live processes of a session, as {pid, id}: the known ones (ids), every process whose
// environment or working folder points into the session folder, and all their descendants.
// Zombies have exited already and are left to their parents.
export function sessionProcesses(folder, known = new Set()) {
  const table = processTable().filter((p) => p.state !== 'Z' && p.pid !== process.pid);
  const found = new Set(table.filter((p) => known.has(p.id) || belongsToFolder(p.pid, folder)).map((p) => p.pid));
  for (let grown = true; grown;) {
    grown = false;
    for (const p of table) {
      if (!found.has(p.pid) && found.has(p.parent)) {
        found.add(p.pid);
        grown = true;
      }
    }
  }
  return table.filter((p) => found.has(p.pid));
}

// Kills every process of the session by pid and waits until none is left.
async function endSessionProcesses(folder, known, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const left = sessionProcesses(folder, known);
    if (!left.length) return;
    if (Date.now() > deadline) {
      throw new Error(`processes of the test outlived it: ${left.map((p) => p.pid).join(', ')}`);
    }
    // Pids come round again quickly on a busy machine (pid_max may be 32768): a pid whose
    // start time changed since the table was read belongs to someone else now.
    for (const { pid, id } of left) {
      if (processEntry(pid)?.id !== id) continue;
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
    await sleep(50);
  }
}

// The desktop's unlock prompter (gcr's), where Debian puts it.
const prompterProgram = ['/usr/libexec/gcr-prompter', '/usr/lib/gcr/gcr-prompter'].find((path) => existsSync(path));

// The password of the test keyrings.
export const keyringPassword = 'test';

export class Session {
  // `keyring`: "unlocked" (the default), or "locked": a Secret Service that the bus starts on
  // demand over a login keyring that is locked, as on a desktop nobody has unlocked.
  // `prompter` (locked only): the bus also starts the desktop's prompter, so an unlock shows
  // its window and waits for someone to answer it; without it every unlock fails at once.
  // `lockedItems` (locked only): [{attributes, secret}] stored before the keyring is locked.
  constructor({ keyring = 'unlocked', prompter = false, lockedItems = [] } = {}) {
    if ((prompter || lockedItems.length) && keyring !== 'locked') throw new Error('prompter and lockedItems need a locked keyring');
    if (prompter && !prompterProgram) throw new Error('no gcr-prompter on this machine (Debian package gcr)');
    this.keyring = keyring;
    this.prompter = prompter;
    this.lockedItems = lockedItems;
    this.root = mkdtempSync(join(tmpdir(), 'corvane-program-'));
    this.home = join(this.root, 'home');
    this.runtime = join(this.root, 'runtime');
    mkdirSync(this.home, { recursive: true });
    mkdirSync(this.runtime, { mode: 0o700 });
    this.children = [];
    this.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, '.local/share'),
      XDG_CONFIG_HOME: join(this.home, '.config'),
      XDG_CACHE_HOME: join(this.home, '.cache'),
      XDG_RUNTIME_DIR: this.runtime,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
    };
  }

  // The X server and the session bus.
  async start() {
    this.env.PELLWICK_ENGINE_PORT = String(await freePort());  // never the shared default 8767
    // -noreset: an X server resets when its last client leaves, and a program that opens the
    // display just then is refused; a desktop session's server stays up while the session does.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    this.children.push(xvfb);
    this.env.DISPLAY = `:${await readFirstLine(xvfb.stdio[3])}`;
    xvfb.stdio[3].destroy();

    // A session bus that activates no services: activated helpers (accessibility, portals)
    // would outlive the test and hold its pipes open.
    const config = join(this.root, 'session-bus.conf');
    const services = join(this.root, 'bus-services');
    if (this.keyring === 'locked') {
      mkdirSync(services);
      writeFileSync(join(services, 'org.freedesktop.secrets.service'),
        '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/usr/bin/gnome-keyring-daemon --start --foreground --components=secrets\n');
      if (this.prompter) {
        writeFileSync(join(services, 'org.gnome.keyring.SystemPrompter.service'),
          `[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=${prompterProgram}\n`);
      }
    }
    writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${join(this.runtime, 'bus')}</listen>${this.keyring === 'locked' ? `
  <servicedir>${services}</servicedir>` : ''}
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
    // The session's environment, which a service the bus starts inherits.
    const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.children.push(bus);
    this.env.DBUS_SESSION_BUS_ADDRESS = await readFirstLine(bus.stdout);
    bus.stdout.destroy();

    // An unlocked keyring of the test's own: without one the credential store would prompt.
    // (The locked variant makes its login keyring with this one, then ends it.)
    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: this.env,
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    this.children.push(keyring);
    keyring.stdin.end(keyringPassword);
    await waitFor(async () => {
      if (keyring.exitCode !== null || keyring.signalCode !== null) throw new Error('gnome-keyring-daemon ended at start');
      const { stdout } = await this.tool('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets']);
      return stdout.includes('true');
    }, { interval: 20, what: 'the keyring on the session bus' });
    if (this.keyring === 'locked') {
      await this.tool('bash', ['-c', 'printf seed | secret-tool store --label=seed corvane-test seed']);
      for (const { attributes, secret } of this.lockedItems) {
        await this.tool('bash', ['-c', 'printf %s "$0" | secret-tool store --label="stored before the lock" "$@"', secret,
          ...Object.entries(attributes).flat()]);
      }
      await stopChild(keyring);
      await waitFor(async () => {
        const { stdout } = await this.tool('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
          '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets']);
        return stdout.includes('false');
      }, { interval: 20, what: 'the unlocked keyring to leave the bus' });
    }
    return this;
  }

  // Starts Corvane itself; its output goes to files in the session folder.
  launch(args = [], extraEnv = {}, executable = program) {
    const out = openSync(join(this.root, `corvane-${this.children.length}.log`), 'a');
    const child = spawn(executable, args, { env: { ...this.env, ...extraEnv }, stdio: ['ignore', out, out] });
    this.children.push(child);
    return child;
  }

  async exitOf(child, timeout = 10000) {
    const result = await Promise.race([ended(child), sleep(timeout).then(() => null)]);
    if (!result) throw new Error(`process ${child.pid} did not end within ${timeout} ms`);
    return result;
  }

  async tool(command, args, options = {}) {
    return run(command, args, { env: this.env, timeout: 15000, ...options });
  }

  // X window ids of visible top-level windows whose title is exactly `title`.
  async visibleWindows(title = 'Corvane') {
    try {
      const pattern = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      const { stdout } = await this.tool('xdotool', ['search', '--onlyvisible', '--name', `^${pattern}$`]);
      return stdout.split('\n').filter(Boolean);
    } catch {
      return [];  // xdotool exits 1 when nothing matches
    }
  }

  // X window ids of the desktop prompter's visible windows (an unlock prompt waiting).
  async prompterWindows() {
    try {
      const { stdout } = await this.tool('xdotool', ['search', '--onlyvisible', '--class', '^gcr-prompter$']);
      return stdout.split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  // Waits for an unlock prompt and cancels it (Escape), pressing again until it has closed: a
  // prompter that has just mapped its window may not take keys yet.
  async cancelUnlockPrompt() {
    const [id] = await waitFor(() => this.prompterWindows().then((w) => w.length && w), { timeout: 60000, what: 'an unlock prompt' });
    await waitFor(async () => {
      if (!(await this.prompterWindows()).includes(id)) return true;
      await this.tool('xdotool', ['windowfocus', '--sync', id, 'key', 'Escape']).catch(() => {});
      return false;
    }, { interval: 500, what: 'the cancelled prompt to close' });
  }

  // Answers unlock prompts with `password` until `pending`, a command waiting behind them, has
  // its reply, and returns that: a password typed before the prompter reads it gets asked again.
  async unlockFor(pending, password) {
    let replied = false;
    pending.then(() => { replied = true; }, () => { replied = true; });
    await waitFor(async () => {
      if (replied) return true;
      const [id] = await this.prompterWindows();
      if (!id) return false;
      // `type` takes every argument after it as text: the Return goes in a call of its own.
      await this.tool('xdotool', ['windowfocus', '--sync', id, 'key', 'ctrl+a', 'BackSpace', 'type', password])
        .then(() => this.tool('xdotool', ['windowfocus', '--sync', id, 'key', 'Return'])).catch(() => {});
      return false;
    }, { timeout: 60000, interval: 1000, what: 'the reply of the command behind the prompt' });
    return pending;
  }

  // Closes a window as its close button would.
  async closeWindow(id) {
    if (!toolsFolder) throw new Error('CORVANE_TEST_TOOLS must name the folder of x11_close_window');
    await this.tool(join(toolsFolder, 'x11_close_window'), [id]);
  }

  async windowGeometry(id) {
    const { stdout } = await this.tool('xwininfo', ['-id', id]);
    const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
    return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
  }

  async screenshot(name = 'screen.png') {
    const path = join(this.root, name);
    await this.tool('import', ['-window', 'root', path]);
    return path;
  }

  // "srgb(r,g,b)" of one pixel of a picture.
  async pixel(path, x, y) {
    const { stdout } = await this.tool('/usr/bin/convert', [path, '-format', `%[pixel:p{${x},${y}}]`, 'info:']);
    return stdout.trim();
  }

  // Answers the dialog titled `title` with a key (Return for the default button).
  async answerDialog(title, key = 'Return') {
    const ids = await waitFor(() => this.visibleWindows(title).then((w) => w.length && w), { what: `dialog "${title}"` });
    await this.tool('xdotool', ['windowfocus', '--sync', ids[0], 'key', key]);
  }

  // The tray item's bus name, once the program has put it on the session bus.
  async trayName() {
    return waitFor(async () => {
      const { stdout } = await this.tool('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
      const match = /'(org\.kde\.StatusNotifierItem-\d+-\d+)'/.exec(stdout);
      return match && match[1];
    }, { what: 'the tray item on the session bus' });
  }

  async trayCall(path, method, ...args) {
    const name = await this.trayName();
    const { stdout } = await this.tool('gdbus', ['call', '--session', '--dest', name, '--object-path', path, '--method', method, ...args]);
    return stdout;
  }

  // The menu's items as [{id, label}] in menu order.
  async trayMenu() {
    const layout = await this.trayCall('/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '--', '-1', '[]');
    return [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map((m) => ({ id: Number(m[1]), label: m[2] }));
  }

  async clickTrayItem(label) {
    const item = (await this.trayMenu()).find((entry) => entry.label === label);
    if (!item) throw new Error(`no tray item labelled ${label}`);
    await this.trayCall('/MenuBar', 'com.canonical.dbusmenu.Event', String(item.id), 'clicked', '<@s "">', '0');
  }

  // A status notifier watcher on the session bus, standing for a panel that shows tray
  // items (`host` false: a watcher with no host). `endChild` ends it.
  async startTrayWatcher({ host = true } = {}) {
    if (!toolsFolder) throw new Error('CORVANE_TEST_TOOLS must name the folder of sni_watcher');
    const watcher = spawn(join(toolsFolder, 'sni_watcher'), host ? [] : ['--no-host'], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.children.push(watcher);
    if ((await readFirstLine(watcher.stdout)) !== 'ready') throw new Error('sni_watcher did not start');
    watcher.stdout.destroy();
    return watcher;
  }

  // Ends one process this session started, and waits until it has.
  async endChild(child) {
    await stopChild(child);
  }

  async clickTrayIcon() {
    await this.trayCall('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  }

  // A WebDriver session on Corvane's real main window (needs the automation build).
  async webdriver(args = [], extraEnv = {}, binary = program) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...this.env, ...extraEnv },
      stdio: ['ignore', openSync(join(this.root, 'webdriver.log'), 'a'), openSync(join(this.root, 'webdriver.log'), 'a')],
    });
    this.children.push(driver);
    const base = `http://127.0.0.1:${port}`;
    await waitFor(() => fetch(`${base}/status`).then((r) => r.ok).catch(() => false), { what: 'WebKitWebDriver' });
    const created = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      }),
    }).then((r) => r.json());
    if (!created.value || !created.value.sessionId) throw new Error(`WebDriver session failed: ${JSON.stringify(created)}`);
    const session = new WebDriverSession(base, created.value.sessionId);
    session.driverPid = driver.pid;
    this.webdriverSessions = [...(this.webdriverSessions || []), session];
    return session;
  }

  // Ends the session: the processes it started get a chance to end by themselves, then
  // every process of the session (WebKit's, the stand-ins', anything reparented) is killed by
  // pid and waited for, and only then is the folder removed.
  async stop() {
    // Taken while the session's own children still hold their descendants.
    const live = new Set(this.children.filter((c) => c.exitCode === null && c.signalCode === null).map((c) => c.pid));
    const roots = new Set(processTable().filter((p) => live.has(p.pid)).map((p) => p.id));
    const known = new Set(sessionProcesses(this.root, roots).map((p) => p.id));
    // The programs the drivers started are their children: asked to quit first, as a user would.
    const drivers = new Set((this.webdriverSessions || []).map((session) => session.driverPid));
    const browsers = processTable().filter((p) => drivers.has(p.parent) && p.state !== 'Z');
    for (const { pid } of browsers) {
      try { process.kill(pid, 'SIGTERM'); } catch {}
    }
    const ids = new Set(browsers.map((p) => p.id));
    await waitFor(() => !processTable().some((p) => ids.has(p.id) && p.state !== 'Z'), { timeout: 5000 }).catch(() => {});
    for (const child of [...this.children].reverse()) await stopChild(child);
    await endSessionProcesses(this.root, known);
    if (!process.env.CORVANE_KEEP_TEST_FILES) rmSync(this.root, { recursive: true, force: true });
  }

  logText() {
    return readdirSync(this.root)
      .filter((f) => f.endsWith('.log'))
      .map((f) => readFileSync(join(this.root, f), 'utf8'))
      .join('\n');
  }
}

export class WebDriverSession {
  constructor(base, id) {
    this.url = `${base}/session/${id}`;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.url}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${path}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Calls the page's bridge; resolves to {ok, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        if (!window.__CORVANE_IPC__) { done({ ok: false, error: 'no bridge' }); return; }
        window.__CORVANE_IPC__.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message) }));`,
      args: [command, args],
    });
  }

  title() {
    return this.command('GET', '/title');
  }
}

// The UI-server stand-in's answer to the provider-services stop, held back for a moment: a
// database-switch relaunch then cannot end the old instance before its reply to the page
// has left through WebDriver.
export function slowProviderStop(s, delayMs = 1500) {
  const file = join(s.root, 'ui-server-script.json');
  writeFileSync(file, JSON.stringify({ 'POST /api/provider-services/stop': { delayMs, json: { stopped: [] } } }));
  return { CORVANE_STANDIN_UI_SERVER_SCRIPT: file };
}

export async function withSession(fn, options = {}) {
  const session = await new Session(options).start();
  try {
    return await fn(session);
  } catch (error) {
    error.message += `\n--- logs ---\n${session.logText().slice(-4000)}`;
    throw error;
  } finally {
    await session.stop();
  }
}

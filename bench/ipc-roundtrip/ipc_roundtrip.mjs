// IPC round trip from the page to the shell and back, in the real window, beside a
// message round trip that stays inside the page (MessageChannel).
import { withSession, waitFor } from '../../tests/program/lib/harness.mjs';

const rounds = 2000;

await withSession(async (s) => {
  const driver = await s.webdriver();
  await waitFor(() => driver.execute('return !!window.__CORVANE_IPC__ && document.readyState === "complete"'));
  const result = await driver.command('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      const rounds = arguments[0];
      (async () => {
        for (let i = 0; i < 100; i++) await window.__CORVANE_IPC__.invoke('app_about');
        let start = performance.now();
        for (let i = 0; i < rounds; i++) await window.__CORVANE_IPC__.invoke('app_about');
        const ipc = (performance.now() - start) / rounds;
        const channel = new MessageChannel();
        const echo = () => new Promise((resolve) => { channel.port2.onmessage = resolve; channel.port1.postMessage(1); });
        start = performance.now();
        for (let i = 0; i < rounds; i++) await echo();
        const local = (performance.now() - start) / rounds;
        done({ ipc, local });
      })();`,
    args: [rounds],
  });
  console.log(`IPC round trip (app_about, ${rounds} calls): ${(result.ipc * 1000).toFixed(1)} us per call`);
  console.log(`reference, in-page MessageChannel round trip: ${(result.local * 1000).toFixed(1)} us per call`);
});

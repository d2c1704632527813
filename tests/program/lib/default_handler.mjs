// The desktop's default handler for the addresses the program hands out ("open in the
// browser", "write a mail"), installed in the session's own XDG folders: it records every
// address it is given, so a test sees exactly what left the program, and no browser starts.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Call before the program starts; resolves nothing, returns a reader of the addresses so far.
export function recordOpenedAddresses(s, schemes = ['http', 'https', 'mailto']) {
  const log = join(s.root, 'opened-addresses.txt');
  const script = join(s.root, 'record-address.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const applications = join(s.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'address-recorder.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Address recorder', `Exec=${script} %u`, 'NoDisplay=true',
    `MimeType=${schemes.map((scheme) => `x-scheme-handler/${scheme};`).join('')}`, '',
  ].join('\n'));
  mkdirSync(s.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(s.env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]', ...schemes.map((scheme) => `x-scheme-handler/${scheme}=address-recorder.desktop`), '',
  ].join('\n'));
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

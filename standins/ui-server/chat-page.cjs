'use strict';
// The chat that the local services would run for REZ, as a small page of the stand-in's own
// on loopback: a message list, a message box, and a reply from the stand-in to each message.
// GET /api/rez/ui-url reports it (unless a fixture names another address), so Corvane Chat,
// its pop-out and "Open in new tab" show a chat that works.
//   GET  /chat/…          the page (also /chat/corvane-chat/open?session=… for a session link)
//   POST /chat/messages   {text} → {reply}
const PREFIX = '/chat/';

const PAGE = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>REZ chat (stand-in)</title>
<style>
  /* The page follows the colour scheme of the window it is shown in: Corvane's theme sets it. */
  :root { color-scheme: light dark; --bg: #ffffff; --fg: #0f172a; --muted: #56657a; --line: #e2e8f0;
          --bubble: #f1f5f9; --field: #f8fafc; --field-line: #cbd5e1; --send: #2563eb; }
  @media (prefers-color-scheme: dark) {
    :root { --bg: #0f172a; --fg: #e2e8f0; --muted: #94a3b8; --line: #1e293b; --bubble: #1e293b; --field: #020617;
            --field-line: #334155; }
  }
  * { box-sizing: border-box; }
  body { margin: 0; height: 100vh; display: flex; flex-direction: column; background: var(--bg); color: var(--fg);
         font: 14px/1.5 system-ui, sans-serif; }
  header { padding: 10px 16px; border-bottom: 1px solid var(--line); color: var(--muted); }
  #messages { flex: 1; overflow-y: auto; padding: 16px; display: flex; flex-direction: column; gap: 8px; }
  .message { max-width: 70%; padding: 8px 12px; border-radius: 10px; white-space: pre-wrap; word-break: break-word; }
  .from-user { align-self: flex-end; background: var(--send); color: #fff; }
  .from-rez { align-self: flex-start; background: var(--bubble); }
  .hint { color: var(--muted); text-align: center; margin: auto; }
  form { display: flex; gap: 8px; padding: 12px 16px; border-top: 1px solid var(--line); }
  textarea { flex: 1; resize: none; height: 44px; padding: 10px; border-radius: 8px; border: 1px solid var(--field-line);
             background: var(--field); color: inherit; font: inherit; }
  textarea::placeholder { color: var(--muted); opacity: 1; }
  button { padding: 0 18px; border-radius: 8px; border: 0; background: var(--send); color: #fff; font: inherit; cursor: pointer; }
  button:disabled { background: var(--line); color: var(--muted); cursor: default; }
</style>
</head>
<body>
<header>REZ chat · stand-in model</header>
<main id="messages" aria-live="polite"><p class="hint" id="hint">Send a message to start the chat.</p></main>
<form id="composer">
  <textarea id="text" aria-label="Message" placeholder="Message REZ…"></textarea>
  <button id="send" type="submit">Send</button>
</form>
<script>
  const list = document.getElementById('messages');
  const box = document.getElementById('text');
  const send = document.getElementById('send');
  function show(text, from) {
    document.getElementById('hint')?.remove();
    const item = document.createElement('div');
    item.className = 'message from-' + from;
    item.textContent = text;
    list.append(item);
    list.scrollTop = list.scrollHeight;
  }
  async function submit(event) {
    event.preventDefault();
    const text = box.value.trim();
    if (!text) return;
    show(text, 'user');
    box.value = '';
    send.disabled = true;
    try {
      const response = await fetch('${PREFIX}messages', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ text }) });
      const reply = await response.json();
      show(response.ok ? reply.reply : 'The chat could not answer: ' + (reply.error || 'HTTP ' + response.status), 'rez');
    } catch (error) {
      show('The chat could not answer: ' + error.message, 'rez');
    } finally {
      send.disabled = false;
      box.focus();
    }
  }
  document.getElementById('composer').addEventListener('submit', submit);
  box.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey) submit(event);
  });
</script>
</body>
</html>
`;

function replyTo(text) {
  const words = text.split(/\s+/).filter(Boolean).length;
  return `(stand-in) You wrote ${words} word${words === 1 ? '' : 's'}: "${text}". A real model would answer here.`;
}

// The answer for a request under /chat/, or undefined for any other path.
function chatPageAnswer(method, pathname, body) {
  if (pathname !== PREFIX.slice(0, -1) && !pathname.startsWith(PREFIX)) return undefined;
  if (pathname === `${PREFIX}messages`) {
    if (method !== 'POST') return { status: 405, json: { error: 'POST a message' } };
    const text = body && typeof body.text === 'string' ? body.text.trim() : '';
    if (!text) return { status: 400, json: { error: 'the message is empty' } };
    return { json: { reply: replyTo(text) } };
  }
  if (method !== 'GET' && method !== 'HEAD') return { status: 405, body: 'method not allowed' };
  return { headers: { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }, body: PAGE };
}

const chatPageUrl = (port) => `http://127.0.0.1:${port}${PREFIX}`;

module.exports = { chatPageAnswer, chatPageUrl };

// For the stand-ins' own tests: the port a started stand-in prints ("listening <port>"), or a
// rejection naming how it ended before that (`details` adds what it wrote, when known).
export function listeningPort(child, details = () => '') {
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (piece) => {
      text += piece;
      const match = /listening (\d+)\n/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`the stand-in exited with ${code} before listening${details()}`)));
  });
}

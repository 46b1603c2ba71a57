// An agent host that reads its socket slowly (its machine starved of CPU):
// once a message is read, the socket is not read again until the message's
// bytes would have come in at the armed rate, so what the client writes
// faster waits in the kernel's buffers and, past them, in the client.

/** Reads `socket` (a ws socket) at the rate `rate()` answers, when above 0. */
export function readSlowly(socket, rate) {
  let resumeAt = 0;
  let timer = null;
  socket.on("message", (data) => {
    const perSecond = rate();
    const raw = socket._socket;
    if (!(perSecond > 0) || !raw) return;
    resumeAt = Math.max(Date.now(), resumeAt) + (data.length / perSecond) * 1000;
    raw.pause();
    clearTimeout(timer);
    timer = setTimeout(() => raw.resume(), Math.max(0, resumeAt - Date.now()));
  });
  socket.on("close", () => clearTimeout(timer));
}

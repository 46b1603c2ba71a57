// A step of many milliseconds (a picture's megabytes copied, decoded, parsed)
// waits for a task of its own. The engine hands the person's next key to the
// page only between tasks, and every promise continuation runs in the task
// that settled it, so steps chained by promises alone make one long task that
// each key typed meanwhile waits behind.
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The thread that opens large frames: a picture's envelope of megabytes is
// parsed, decoded, opened and parsed again here, while the page's own thread
// stays free for the person's typing.
import { largeFrameService, type ThreadRequest } from "./largeFrameService";

const answer = largeFrameService();

self.onmessage = (event: MessageEvent<ThreadRequest>) => {
  void answer(event.data)?.then((answered) => (self as unknown as Worker).postMessage(answered));
};

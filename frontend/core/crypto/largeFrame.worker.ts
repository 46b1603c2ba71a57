// The connection thread: it reads the sockets the page opens here, and opens
// the large frames they bring (a picture's envelope of megabytes is parsed,
// decoded, opened and parsed again here), while the page's own thread stays
// free for the person's typing.
import { connectionThreadService } from "../connection/connectionThreadService";

const { serve } = connectionThreadService((answer, transfer = []) => (self as unknown as Worker).postMessage(answer, transfer));

self.onmessage = (event: MessageEvent) => serve(event.data);

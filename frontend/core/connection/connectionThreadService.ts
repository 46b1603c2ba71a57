// Everything the connection thread does, behind one entry: the sockets it
// reads for the page and the large frames it opens, sharing the texts it holds.
import { threadRequests, type ThreadBatch } from "../connectionThread";
import { answerTransfer, largeFrameService, type ThreadRequest } from "../crypto/largeFrameService";
import { HeldTexts, socketService, type ThreadWebSocket } from "./threadSocketService";
import type { SocketRequest } from "./threadSocketProtocol";

/**
 * Answers each of the page's requests through `tell`, with what an answer
 * hands over rather than copies; `openSocket` makes the thread's WebSockets.
 */
export function connectionThreadService(
  tell: (answer: unknown, transfer?: Transferable[]) => void,
  openSocket?: (url: string) => ThreadWebSocket,
): { serve: (request: ThreadRequest | SocketRequest | ThreadBatch) => void; held: HeldTexts } {
  const held = new HeldTexts();
  const frames = largeFrameService((number) => held.text(number));
  const sockets = socketService(held, tell, openSocket);
  const serveOne = (request: ThreadRequest | SocketRequest): void => {
    if (request.kind.startsWith("socket.") || request.kind === "frame.release") return sockets(request as SocketRequest);
    void frames(request as ThreadRequest)?.then((answer) => tell(answer, answerTransfer(answer)));
  };
  return { held, serve: (message) => threadRequests(message).forEach(serveOne) };
}

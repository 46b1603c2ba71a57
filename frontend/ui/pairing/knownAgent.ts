// Whether a pairing target names an agent this computer already has: the same
// agent key, or the same host of an agent reached directly. A relay's host is
// shared by every agent behind it, so it says nothing about which agent it is.
import { isRelayUrl, type PairingTarget } from "../../core";

export interface KnownAgent {
  id: string;
  name: string;
}

/** What is known of a paired agent to recognise it by. */
export interface PairedAgentMarks extends KnownAgent {
  agentKey?: string;
  addresses: readonly string[];
}

function directHost(address: string): string | null {
  if (address === "" || isRelayUrl(address)) return null;
  try {
    return new URL(address).host.toLowerCase();
  } catch {
    return null;
  }
}

export function knownAgentFor(target: PairingTarget, agents: readonly PairedAgentMarks[]): KnownAgent | null {
  // A server given with a room is a relay's, whatever its name says.
  const direct = [target.directUrl ?? "", target.room === undefined ? target.server : ""];
  const hosts = new Set(direct.map(directHost).filter((host): host is string => host !== null));
  const found = agents.find(
    (agent) =>
      (target.spk !== undefined && target.spk !== "" && agent.agentKey === target.spk) ||
      agent.addresses.some((address) => {
        const host = directHost(address);
        return host !== null && hosts.has(host);
      }),
  );
  return found ? { id: found.id, name: found.name } : null;
}

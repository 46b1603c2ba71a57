// The settings drawer's device list bound to the active agent. A revoke that
// could not go out must fail, so the drawer never says access was revoked.
export interface DeviceController {
  refreshDevices(agentId: string): void;
  revokeDevice(agentId: string, deviceId: string): void;
  removeAgent(agentId: string): Promise<void>;
}

export interface DeviceActions {
  onRefreshDevices(): void;
  onRevokeDevice(deviceId: string): Promise<void>;
  onRemoveAgent(): Promise<void>;
}

export function deviceActions(controller: DeviceController, agentId: string, online: boolean): DeviceActions {
  return {
    onRemoveAgent: () => controller.removeAgent(agentId),
    onRefreshDevices: () => {
      if (!online || agentId === "") return;
      try {
        controller.refreshDevices(agentId);
      } catch {
        // The connection dropped since the render; the next open asks again.
      }
    },
    onRevokeDevice: async (deviceId) => {
      controller.revokeDevice(agentId, deviceId);
    },
  };
}

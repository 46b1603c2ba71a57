import { describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../../core/testing/fakePoolSocket";
import { seededController } from "../../testing/seededController";
import { deviceActions } from "./deviceActions";

describe("device actions of the settings drawer", () => {
  it("an offline revoke fails, so nothing is reported revoked", async () => {
    const controller = await seededController(["a"], (store) => new FakeSocket(store));
    await expect(deviceActions(controller, "a", false).onRevokeDevice("phone")).rejects.toThrow("Агент не подключён");
  });

  it("refreshes only online, and a refresh that throws is caught", () => {
    const controller = { refreshDevices: vi.fn(), revokeDevice: vi.fn(), removeAgent: vi.fn(async () => undefined) };
    deviceActions(controller, "a", false).onRefreshDevices();
    expect(controller.refreshDevices).not.toHaveBeenCalled();
    controller.refreshDevices.mockImplementation(() => {
      throw new Error("Агент не подключён");
    });
    expect(() => deviceActions(controller, "a", true).onRefreshDevices()).not.toThrow();
    expect(controller.refreshDevices).toHaveBeenCalledWith("a");
  });

  it("a revoke that went out resolves", async () => {
    const controller = { refreshDevices: vi.fn(), revokeDevice: vi.fn(), removeAgent: vi.fn(async () => undefined) };
    await deviceActions(controller, "a", true).onRevokeDevice("phone");
    expect(controller.revokeDevice).toHaveBeenCalledWith("a", "phone");
  });
});

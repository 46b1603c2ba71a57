// @vitest-environment happy-dom
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { ChannelAccount } from "../snapshot";
import { useTelegramQrPolling } from "./useTelegramQrPolling";

function Poller(props: { open: boolean; online: boolean; accounts: ChannelAccount[]; poll(id: string): void }) {
  useTelegramQrPolling(props.open, props.online, props.accounts, props.poll);
  return null;
}

const telegram = (id: string, status: ChannelAccount["status"]): ChannelAccount => ({
  id,
  label: "Telegram",
  kind: "telegram",
  approvalMode: "chat",
  status,
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

it("polls a pending Telegram QR login every 2 s while open and online, and stops when either ends", async () => {
  const poll = vi.fn();
  const pending = [telegram("tg-old", "connected"), telegram("login-1", "pending_qr")];
  const view = render(<Poller open online accounts={pending} poll={poll} />);
  await tick(1_999);
  expect(poll).not.toHaveBeenCalled();
  await tick(1);
  await tick(2_000);
  expect(poll.mock.calls).toEqual([["login-1"], ["login-1"]]);

  for (const change of [{ open: false, online: true }, { open: true, online: false }]) {
    poll.mockClear();
    view.rerender(<Poller {...change} accounts={pending} poll={poll} />);
    await tick(10_000);
    expect(poll).not.toHaveBeenCalled();
  }

  view.rerender(<Poller open online accounts={[telegram("login-1", "pending_2fa")]} poll={poll} />);
  await tick(10_000);
  expect(poll).not.toHaveBeenCalled();
});

it("keeps its rhythm across re-renders and calls the newest poll function", async () => {
  const first = vi.fn();
  const second = vi.fn();
  const pending = [telegram("login-1", "pending_qr")];
  const view = render(<Poller open online accounts={pending} poll={first} />);
  await tick(1_500);
  view.rerender(<Poller open online accounts={[...pending]} poll={second} />);
  await tick(500);
  expect(first).not.toHaveBeenCalled();
  expect(second).toHaveBeenCalledWith("login-1");
});

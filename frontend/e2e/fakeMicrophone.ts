import type { LaunchOptions } from "@playwright/test";

// Chromium with its fake microphone (a steady beep), the permission granted
// without a prompt, and sound that may start without a click.
export const fakeMicrophoneLaunch: LaunchOptions = {
  executablePath: process.env.ZUN_CHROMIUM ?? "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--use-fake-ui-for-media-stream",
    "--use-fake-device-for-media-stream",
    "--autoplay-policy=no-user-gesture-required",
  ],
};

export * from "./frames";
export * from "./pcm";
export * from "./lifecycle";
export * from "./writer";
export * from "./playback";
export * from "./voice";

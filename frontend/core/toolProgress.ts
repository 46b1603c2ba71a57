// Tells the agent's progress lines (a tool in use, a file being read, a
// background-process notice) apart from its replies: a progress line does
// not end a turn and is never paired with a voice note.

export const TOOL_PROGRESS_PATTERN =
  /^(?:\u{1F4DA}\s*Reading|\u{1F4D6}\s*Reading|\u{1F50D}\s|\u{1F4BB}\s*terminal|\u{270F}\u{FE0F}\s|\u{1F4DD}\s|\u{1F310}\s|\u{23F3}\s*Working\s*\u{2014}|\u{1F527}\s|\u{1F9E0}\s)/u;

const BACKGROUND_PROCESS_NOTICE = /^\[IMPORTANT:\s*Background process\b/iu;

export function isBackgroundProcessNotice(text: string): boolean {
  return BACKGROUND_PROCESS_NOTICE.test(text.trim());
}

export function isToolProgressMessage(text: string): boolean {
  return TOOL_PROGRESS_PATTERN.test(text.trim()) || isBackgroundProcessNotice(text);
}

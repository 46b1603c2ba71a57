// Two records with the same members holding the very same values.
export function sameRecord<T extends object>(before: T, after: T): boolean {
  for (const key in before) if (before[key] !== after[key]) return false;
  for (const key in after) if (!(key in before)) return false;
  return true;
}

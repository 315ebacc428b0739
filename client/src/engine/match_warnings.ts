// The warnings a match answers on creation: what it was built without (a map's refused
// definition overrides), each naming the entry and the reason. Their texts carry ids and keys from
// the map, so they are only ever shown as text (textContent), never as markup.

export interface MatchWarning {
  source: string;
  severity: 'error' | 'warning';
  path: string;
  index: number;
  message: string;
  text: string;
}

/** How many warnings the match view lists; the rest are counted in one closing line. */
export const MAX_SHOWN_WARNINGS = 8;

/**
 * The lines to show for the engine's `warnings` answer: the text of each warning (entries without
 * one are skipped), at most `max`, then one line counting the others.
 */
export function warningLines(warnings: unknown, max = MAX_SHOWN_WARNINGS): string[] {
  if (!Array.isArray(warnings)) return [];
  const texts: string[] = [];
  for (const w of warnings) {
    const text = typeof w === 'object' && w !== null ? (w as { text?: unknown }).text : undefined;
    if (typeof text === 'string' && text !== '') texts.push(text);
  }
  if (texts.length <= max) return texts;
  const shown = texts.slice(0, Math.max(0, max - 1));
  const more = texts.length - shown.length;
  shown.push(`${more} more warning${more === 1 ? '' : 's'} (see the console)`);
  return shown;
}

// Keyboard steering of a vertical menu: the arrow keys move the focus (wrapping round), Home and
// End jump to the ends, Enter or Space choose the focused item and an item's own letter chooses
// it at once. The mouse needs nothing from here: the items are buttons. Pure, so the rules run
// under node; the page binds it to its buttons.

export interface MenuItem {
  id: string;
  /** The letter that chooses the item (lower case), if any. */
  key?: string;
  disabled?: boolean;
}

export type MenuAction = { focus: number } | { choose: number } | null;

/** What a key press does to a menu whose focused item is `focused` (-1: none). */
export function menuKey(items: readonly MenuItem[], focused: number, key: string): MenuAction {
  const usable = items.map((it, i) => (it.disabled ? -1 : i)).filter((i) => i >= 0);
  if (usable.length === 0) return null;
  const at = usable.indexOf(focused);
  switch (key) {
    case 'ArrowDown':
      return { focus: usable[at < 0 ? 0 : (at + 1) % usable.length]! };
    case 'ArrowUp':
      return { focus: usable[at < 0 ? usable.length - 1 : (at - 1 + usable.length) % usable.length]! };
    case 'Home':
      return { focus: usable[0]! };
    case 'End':
      return { focus: usable[usable.length - 1]! };
    case 'Enter':
    case ' ':
      return at < 0 ? null : { choose: focused };
  }
  if (key.length === 1) {
    const i = usable.find((u) => items[u]!.key === key.toLowerCase());
    if (i !== undefined) return { choose: i };
  }
  return null;
}

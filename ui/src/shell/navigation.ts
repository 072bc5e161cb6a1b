// Which screen is shown, and which windows are open. No address bar, no history.
import { Store } from './store';

export type ScreenId = 'audit' | 'compare' | 'history' | 'settings';

// null while the splash still covers the window.
export const currentScreen = new Store<ScreenId | null>(null);

// Choosing the screen already shown starts it over where that means something: History while a
// saved result is open goes back to the list.
export function navigate(screen: ScreenId): void {
  if (screen === 'history' && currentScreen.get() === 'history') historyOpenedId.set(null);
  currentScreen.set(screen);
}

export const aboutOpen = new Store(false);

// The saved result opened on the history screen, kept here so that returning to the screen
// opens it again.
export const historyOpenedId = new Store<string | null>(null);
// The close confirmation of the desktop window.
export const closeOpen = new Store(false);

// The one update state of this run, bound to the core's commands, and the window's open flag.
import { errorText, invoke, onEvent } from '../bridge/bridge';
import { Store } from '../shell/store';
import {
  type Offer,
  type ProgressEvent,
  UpdateMachine,
  type UpdateState,
} from './updateMachine';

export const updater = new UpdateMachine({
  check: async () => (await invoke('check_update')) as Offer | null,
  install: async (handle, onProgress) => {
    const stop = onEvent('update-progress', (data) => onProgress(data as ProgressEvent));
    try {
      await invoke('install_update', { handle });
    } finally {
      stop();
    }
  },
  backup: () => invoke('save_auto_backup'),
  runMode: async () => {
    const info = (await invoke('storage_info')) as { mode?: unknown };
    return typeof info?.mode === 'string' ? info.mode : '';
  },
  now: () => Date.now(),
  describe: (error) => ({ ar: errorText(error, 'ar'), en: errorText(error, 'en') }),
});

// The state as a store for the screens.
export const updateState = new Store<UpdateState>(updater.state);
updater.subscribe((state) => updateState.set(state));

export const updateOpen = new Store(false);

// The launch check, and the automatic re-checks on focus and on coming back online.
export function startUpdateChecks(target: Window = window): () => void {
  void updater.checkNow(false);
  const recheck = () => void updater.autoRecheck();
  target.addEventListener('focus', recheck);
  target.addEventListener('online', recheck);
  return () => {
    target.removeEventListener('focus', recheck);
    target.removeEventListener('online', recheck);
  };
}

// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { languageStore } from '../src/i18n/language';
import { App } from '../src/shell/App';
import { closeOpen, currentScreen } from '../src/shell/navigation';

let bridge: TestBridge;
let closed: number;
beforeEach(() => {
  closed = 0;
  bridge = new TestBridge({ app_info: () => ({}) });
  bridge.closeWindow = () => {
    closed += 1;
  };
  setBridge(bridge);
  languageStore.set('en');
  currentScreen.set(null);
  closeOpen.set(false);
});
afterEach(() => {
  act(() => render(null, document.body));
});

const dialogs = () => document.querySelectorAll('[data-testid="close-dialog"]');
const confirmButton = () =>
  document.querySelector<HTMLButtonElement>('[data-testid="close-confirm"]')!;
const cancelButton = () =>
  [...document.querySelectorAll<HTMLButtonElement>('dialog button')].find(
    (b) => b.textContent === 'Cancel',
  )!;
const flush = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});
const requestClose = () => act(() => bridge.emit('close-requested', null));

describe('the close flow of the desktop window', () => {
  it('opens one dialog however many close requests arrive', () => {
    act(() => render(<App />, document.body));
    requestClose();
    requestClose();
    expect(dialogs()).toHaveLength(1);
    expect(document.querySelector('#close-title')!.textContent).toBe('Close the app');
    expect(document.body.textContent).toContain('Do you want to close the app?');
    expect(document.body.textContent).toContain(
      'A backup of the audit history is created before closing.',
    );
    expect(confirmButton().textContent).toBe('Close');
    expect(closed).toBe(0);
  });

  it('backs up with no keep count, then closes; nothing to back up closes too', async () => {
    for (const answer of ['/data/Backups/qaymora_backup_1.json', null]) {
      closed = 0;
      bridge.calls.length = 0;
      let finish: (value: unknown) => void = () => {};
      bridge.handle('save_auto_backup', () => new Promise((resolve) => (finish = resolve)));
      act(() => render(<App />, document.body));
      requestClose();
      act(() => confirmButton().click());
      expect(bridge.callsOf('save_auto_backup')).toEqual([{}]);
      expect(confirmButton().textContent).toBe('Working…');
      expect(confirmButton().disabled).toBe(true);
      expect(document.body.textContent).toContain('Creating the backup…');
      expect(closed).toBe(0);
      finish(answer);
      await flush();
      expect(closed).toBe(1);
      act(() => render(null, document.body));
      closeOpen.set(false);
    }
  });

  it('after a failed backup shows the reason and closes without another attempt', async () => {
    bridge.handle('save_auto_backup', () => {
      throw new Error('تعذّر إنشاء المجلد');
    });
    act(() => render(<App />, document.body));
    requestClose();
    act(() => confirmButton().click());
    await flush();
    expect(closed).toBe(0);
    const failure = document.querySelector('[data-testid="close-failure"]')!;
    expect(failure.textContent).toContain(
      'The backup could not be created. Closing is still possible, but it will be without a backup.',
    );
    expect(failure.textContent).toContain(
      'The backup could not be written. Check that the folder exists and has free space, then try again.',
    );
    // The core's Arabic reason is not shown in the English screen, nor the command's name.
    expect(failure.textContent).not.toContain('تعذّر إنشاء المجلد');
    expect(failure.textContent).not.toContain('save_auto_backup');
    expect(confirmButton().textContent).toBe('Close without a backup');
    act(() => confirmButton().click());
    expect(closed).toBe(1);
    expect(bridge.callsOf('save_auto_backup')).toHaveLength(1);
  });

  it('cancel closes the dialog, ignores a backup that finishes later and starts afresh', async () => {
    let finish: (value: unknown) => void = () => {};
    bridge.handle('save_auto_backup', () => new Promise((resolve) => (finish = resolve)));
    act(() => render(<App />, document.body));
    requestClose();
    act(() => confirmButton().click());
    act(() => cancelButton().click());
    expect(dialogs()).toHaveLength(0);
    finish('/data/Backups/late.json');
    await flush();
    expect(closed).toBe(0);
    requestClose();
    expect(confirmButton().textContent).toBe('Close');
    expect(document.querySelector('[data-testid="close-failure"]')).toBeNull();
  });

  it('is not offered where the page has no window of its own (a browser)', () => {
    bridge.closeWindow = undefined;
    act(() => render(<App />, document.body));
    requestClose();
    expect(dialogs()).toHaveLength(0);
  });
});

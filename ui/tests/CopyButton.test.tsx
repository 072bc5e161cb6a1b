// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { languageStore } from '../src/i18n/language';
import { COPIED_MS, CopyButton } from '../src/shell/CopyButton';
import { notices } from '../src/shell/notices';

let clipboardOk = true;
const written: string[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  languageStore.set('en');
  clipboardOk = true;
  written.length = 0;
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (text: string) => {
        if (!clipboardOk) return Promise.reject(new Error('denied'));
        written.push(text);
        return Promise.resolve();
      },
    },
  });
  Object.defineProperty(document, 'execCommand', { configurable: true, value: () => false });
});

afterEach(() => {
  render(null, document.body);
  vi.useRealTimers();
});

async function press(button: HTMLButtonElement) {
  await act(async () => {
    button.click();
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe('copy button', () => {
  it('computes its text when pressed, confirms for two seconds, then reads as before', async () => {
    let version = 1;
    render(<CopyButton label="copyFix" payload={() => `snippet v${version}`} />, document.body);
    const button = document.querySelector('button')!;
    expect(button.title).toBe('Copy the fix snippet verbatim');
    version = 2;
    await press(button);
    expect(written).toEqual(['snippet v2']);
    expect(button.textContent).toBe('Copied');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(COPIED_MS - 1);
    });
    expect(button.textContent).toBe('Copied');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(button.textContent).toBe('Copy the fix snippet verbatim');
  });

  it('keeps the failure message until the next attempt', async () => {
    clipboardOk = false;
    render(<CopyButton label="copyFinding" payload={() => 'x'} />, document.body);
    const button = document.querySelector('button')!;
    await press(button);
    expect(button.textContent).toBe('Clipboard write failed — copy manually');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(button.textContent).toBe('Clipboard write failed — copy manually');
    clipboardOk = true;
    await press(button);
    expect(button.textContent).toBe('Copied');
  });

  it('shows a failed payload as a notice, not as a clipboard failure', async () => {
    render(
      <CopyButton
        label="copyFinding"
        payload={() => Promise.reject(new Error('render failed'))}
      />,
      document.body,
    );
    const button = document.querySelector('button')!;
    await press(button);
    expect(written).toEqual([]);
    expect(button.textContent).toBe('Copy this finding as Markdown, exactly as exported');
    // A plain error: the generic sentence, with its own words where they are in the language.
    expect(notices.store.get().map((n) => n.title('en'))).toContain(
      'The operation could not be completed. Try again; if it keeps failing, restart the program. (render failed)',
    );
  });
});

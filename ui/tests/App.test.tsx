// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { auditState } from '../src/audit/auditRun';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { languageStore } from '../src/i18n/language';
import { App } from '../src/shell/App';
import { currentScreen } from '../src/shell/navigation';
import { SPLASH_MS } from '../src/shell/Splash';
import { sampleResult } from './fixtures';

let bridge: TestBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = new TestBridge({ open_help: () => 'file:///help/index.html' });
  setBridge(bridge);
  languageStore.set('ar');
  currentScreen.set(null);
});
afterEach(() => {
  act(() => render(null, document.body));
  vi.useRealTimers();
});

const splash = () => document.querySelector('[data-testid="splash"]');
const start = () => act(() => render(<App />, document.body));

describe('application shell', () => {
  it('starts in Arabic, right to left, and leaves the splash for the audit screen after its time', () => {
    start();
    expect(document.documentElement.lang).toBe('ar');
    expect(document.documentElement.dir).toBe('rtl');
    expect(document.title).toBe('قيمورة برو 2027 — Tarnix Soft');
    expect(splash()).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(SPLASH_MS - 1);
    });
    expect(splash()).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(splash()).toBeNull();
    expect(currentScreen.get()).toBe('audit');
    expect(document.querySelector<HTMLElement>('[data-screen="audit"]')!.hidden).toBe(false);
  });

  it.each(['Enter', ' '])('ends the splash at once on %j', (key) => {
    start();
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key }));
    });
    expect(splash()).toBeNull();
    expect(currentScreen.get()).toBe('audit');
  });

  it('switches the whole window to English and back', () => {
    start();
    act(() => {
      splash()!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
    const switcher = document.querySelector<HTMLButtonElement>('.btn-lang')!;
    expect(switcher.textContent).toBe('English');
    act(() => switcher.click());
    expect(document.documentElement.lang).toBe('en');
    expect(document.documentElement.dir).toBe('ltr');
    expect(document.title).toBe('Qaymora Pro 2027 — Tarnix Soft');
    expect(switcher.textContent).toBe('العربية');
    expect(document.querySelector('h1')!.textContent).toBe('Audit a website');
    act(() => switcher.click());
    expect(document.documentElement.dir).toBe('rtl');
  });

  it('keeps the audit screen mounted, with its result, while another screen is shown', () => {
    start();
    act(() => {
      vi.advanceTimersByTime(SPLASH_MS);
    });
    act(() =>
      auditState.set({
        running: false,
        runId: null,
        cancelling: false,
        progress: null,
        startedAt: null,
        view: { kind: 'audited', result: sampleResult(), requestedUrl: 'https://demo.qaymora.test/' },
      }),
    );
    const view = document.querySelector('[data-testid="result-view"]');
    expect(view).not.toBeNull();
    act(() => currentScreen.set('history'));
    expect(document.querySelector<HTMLElement>('[data-screen="audit"]')!.hidden).toBe(true);
    act(() => currentScreen.set('audit'));
    expect(document.querySelector('[data-testid="result-view"]')).toBe(view);
  });

  it('asks for the help page of the current screen, in the interface language', async () => {
    start();
    const help = () =>
      [...document.querySelectorAll<HTMLButtonElement>('.bar-end button')].find((b) =>
        ['المساعدة', 'Help'].includes(b.title),
      )!;
    // While the splash covers the window no screen is current.
    await act(async () => {
      help().click();
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => {
      vi.advanceTimersByTime(SPLASH_MS);
    });
    act(() => languageStore.set('en'));
    await act(async () => {
      help().click();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(bridge.callsOf('open_help')).toEqual([
      { page: 'index', section: '', lang: 'ar' },
      { page: 'audit', section: '', lang: 'en' },
    ]);
  });
});

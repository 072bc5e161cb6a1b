// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { type PickedBundle, setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { languageStore } from '../src/i18n/language';
import { SettingsScreen } from '../src/settings/SettingsScreen';

const PREVIEW = {
  bundleVersion: 1,
  schemaVersion: 1,
  exportedAt: '2026-01-05T10:00:00+00:00',
  incomingAudits: 3,
  incomingSettings: 0,
  sampleDomains: ['a.example', 'b.example'],
  currentAudits: 5,
  currentSettings: 2,
  currentSampleDomains: ['c.example'],
  currentDomainCount: 1,
  currentNewest: '2026-02-01T00:00:00+00:00',
  currentOldest: '2026-01-01T00:00:00+00:00',
};
const REPORT = {
  importedAudits: 3,
  replacedAudits: 5,
  importedSettings: 0,
  previousBackup: '/data/Backups/qaymora_backup_1767607230.json',
  exportedAt: PREVIEW.exportedAt,
  bundleVersion: 1,
  schemaVersion: 1,
};

// A bridge whose pick step is the transport's own (as in a browser).
class PickingBridge extends TestBridge {
  picked: PickedBundle | null | Error = { path: '/tmp/upload-1.json' };
  async pickBundle(): Promise<PickedBundle | null> {
    this.calls.push({ command: '(pick)', args: {} });
    if (this.picked instanceof Error) throw this.picked;
    return this.picked;
  }
}

let bridge: PickingBridge;
let settings: Record<string, string>;
beforeEach(() => {
  languageStore.set('en');
  settings = { auto_backup_count: '9' };
  bridge = new PickingBridge({
    storage_info: () => ({
      mode: 'installed',
      dataDir: '/home/u/.local/share/com.tarnixsoft.qaymorapro',
      dbPath: '/home/u/.local/share/com.tarnixsoft.qaymorapro/qaymora.db',
      backupDir: '/home/u/.local/share/com.tarnixsoft.qaymorapro/Backups',
      schemaVersion: 1,
      dbBytes: 20480,
      auditCount: 5,
    }),
    get_setting_value: (args) => settings[String(args.key)] ?? null,
    set_setting_value: (args) => {
      settings[String(args.key)] = String(args.value);
      return null;
    },
    preview_import_file: () => PREVIEW,
    import_all_file: () => {
      settings = {};
      return REPORT;
    },
    save_auto_backup: () => '/data/Backups/qaymora_backup_1.json',
  });
  setBridge(bridge);
});
afterEach(() => {
  act(() => render(null, document.body));
});

const q = (selector: string) => document.querySelector<HTMLElement>(selector);
const text = (selector: string) => q(selector)?.textContent ?? null;
const disabled = (selector: string) => q(selector)!.getAttribute('aria-disabled') === 'true';

async function settle() {
  for (let i = 0; i < 6; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}
async function show() {
  act(() => render(<SettingsScreen />, document.body));
  await settle();
}
async function click(selector: string) {
  act(() => q(selector)!.click());
  await settle();
}
function type(selector: string, value: string) {
  const field = q(selector) as HTMLInputElement;
  act(() => {
    field.value = value;
    field.dispatchEvent(new Event('input'));
  });
}

describe('settings screen', () => {
  it('shows the storage facts and the preferences as stored', async () => {
    await show();
    expect(text('[data-testid="run-mode"]')).toBe('Installed — data in the user data folder');
    expect(text('[data-testid="storage-facts"]')).toContain('/home/u/.local/share/com.tarnixsoft.qaymorapro');
    expect(text('[data-testid="audit-count"]')).toBe('5');
    expect((q('#setting-report_language') as HTMLSelectElement).value).toBe('follow');
    expect((q('#setting-auto_backup_count') as HTMLInputElement).value).toBe('9');
    expect((q('#setting-crawl_max_pages') as HTMLInputElement).placeholder).toBe('50');
    expect(text('#hint-auto_backup_count')).toMatch(/ \(3–30, Default 7\)$/);
    expect(text('#hint-crawl_max_pages')).toMatch(/ \(1–200, Default 50\)$/);
    expect(disabled('[data-testid="settings-save"]')).toBe(true);
  });

  it('names a setting that could not be read and shows it empty, without blocking the rest', async () => {
    bridge.handle('get_setting_value', (args) => {
      if (args.key === 'crawl_max_pages') throw new Error('database is locked');
      return settings[String(args.key)] ?? null;
    });
    bridge.handle('storage_info', () => {
      throw new Error('no place for data');
    });
    await show();
    expect(text('[data-testid="settings-read-errors"]')).toBe(
      'Could not read settings:crawl_max_pages — This setting could not be read. Reopen Settings to try again. (database is locked)',
    );
    expect((q('#setting-crawl_max_pages') as HTMLInputElement).value).toBe('');
    expect(text('[data-testid="storage-failed"]')).toBe(
      'Could not read where the data lives — The data folder could not be read. Check that it exists and that you may write to it. (no place for data)',
    );
  });

  it('refuses 100 backups with the range, saves ٣٠, reports 2.5 while the other fields save, and saves a cleared field empty', async () => {
    await show();
    const before = settings.auto_backup_count;
    type('#setting-auto_backup_count', '100');
    expect(disabled('[data-testid="settings-save"]')).toBe(false);
    await click('[data-testid="settings-save"]');
    expect(settings.auto_backup_count).toBe(before);
    expect((q('#setting-auto_backup_count') as HTMLInputElement).value).toBe('100');
    expect(text('[data-testid="settings-status"]')).toBe(
      'Some settings could not be saved — Number of backups to keep: outside the allowed range \u20663–30\u2069, so it was not saved — enter a whole number in that range',
    );
    expect(q('[data-testid="settings-status"]')!.className).toContain('tone-warn');

    type('#setting-auto_backup_count', '٣٠');
    await click('[data-testid="settings-save"]');
    expect(settings.auto_backup_count).toBe('30');
    expect((q('#setting-auto_backup_count') as HTMLInputElement).value).toBe('30');
    expect(text('[data-testid="settings-status"]')).toBe('Settings saved');
    expect(q('[data-testid="settings-status"]')!.className).toContain('tone-good');

    type('#setting-auto_backup_count', '2.5');
    type('#setting-crawl_max_pages', '120');
    await click('[data-testid="settings-save"]');
    expect(settings).toEqual({ auto_backup_count: '30', crawl_max_pages: '120' });
    expect(text('[data-testid="settings-status"]')).toBe(
      'Some settings could not be saved — Number of backups to keep: Invalid value — leave the field empty to use the default',
    );
    expect(q('[data-testid="settings-status"]')!.className).toContain('tone-warn');
    expect(disabled('[data-testid="settings-save"]')).toBe(false);

    type('#setting-auto_backup_count', '');
    await click('[data-testid="settings-save"]');
    expect(settings.auto_backup_count).toBe('');
    expect(text('[data-testid="settings-status"]')).toBe('Settings saved');
  });

  it.each([
    ['/data/Backups/qaymora_backup_1.json', 'Backup created/data/Backups/qaymora_backup_1.json', 'tone-good'],
    [
      null,
      'Nothing to back up — a database with no results and no settings, so no empty file is written to suggest something was saved',
      'tone-neutral',
    ],
  ])('creates a backup now (%j)', async (answer, line, tone) => {
    bridge.handle('save_auto_backup', () => answer);
    await show();
    await click('[data-testid="backup-now"]');
    expect(bridge.callsOf('save_auto_backup')).toEqual([{}]);
    expect(text('[data-testid="backup-line"]')).toBe(line);
    expect(q('[data-testid="backup-line"]')!.className).toContain(tone);
  });
});

describe('restore', () => {
  it('previews, waits for the word of the interface language, imports the same file and reads everything again', async () => {
    await show();
    await click('[data-testid="bundle-restore"]');
    expect(bridge.callsOf('preview_import_file')).toEqual([{ path: '/tmp/upload-1.json' }]);
    expect(text('#restore-preview-title')).toBe('Before restoring');
    expect(text('[data-key="currentAudits"]')).toBe('5');
    expect(text('[data-testid="restore-preview"]')).toContain('a.example and b.example');
    // Each domain is its own left-to-right isolate, so an Arabic list keeps its order.
    expect(
      [...document.querySelectorAll('[data-testid="restore-preview"] bdi[dir="ltr"]')].map((b) => b.textContent),
    ).toEqual(expect.arrayContaining(['a.example', 'b.example', 'c.example']));
    expect(disabled('[data-testid="restore-confirm"]')).toBe(true);
    type('#restore-word', 'استعادة');
    expect(disabled('[data-testid="restore-confirm"]')).toBe(true);
    type('#restore-word', 'RESTORE ');
    expect(disabled('[data-testid="restore-confirm"]')).toBe(false);
    const readsBefore = bridge.callsOf('storage_info').length;
    await click('[data-testid="restore-confirm"]');
    expect(bridge.callsOf('import_all_file')).toEqual([{ path: '/tmp/upload-1.json' }]);
    expect(q('[data-testid="restore-panel"]')).toBeNull();
    expect(text('#restore-report-title')).toBe('Restored');
    expect(text('[data-key="replacedAudits"]')).toBe('5');
    expect(text('[data-testid="restore-report"]')).toContain(REPORT.previousBackup);
    expect(bridge.callsOf('storage_info').length).toBe(readsBefore + 1);
    expect((q('#setting-auto_backup_count') as HTMLInputElement).value).toBe('');
  });

  it('confirms with the Arabic word in the Arabic interface', async () => {
    languageStore.set('ar');
    await show();
    await click('[data-testid="bundle-restore"]');
    type('#restore-word', 'restore');
    expect(disabled('[data-testid="restore-confirm"]')).toBe(true);
    type('#restore-word', ' استعادة ');
    expect(disabled('[data-testid="restore-confirm"]')).toBe(false);
  });

  it('never shows the panel for a refused bundle', async () => {
    bridge.handle('preview_import_file', () => {
      throw new Error('ملفّ الحزمة ليس كائناً في أعلى مستواه');
    });
    await show();
    await click('[data-testid="bundle-restore"]');
    expect(q('[data-testid="restore-panel"]')).toBeNull();
    expect(text('[data-testid="bundle-line"]')).toBe(
      // The core's Arabic reason stays out of the English screen.
      'The bundle was refused — nothing was writtenThe backup file could not be read. Choose the file again: it must be a backup made by this program.',
    );
    expect(bridge.callsOf('import_all_file')).toEqual([]);
  });

  it('keeps the panel open after a failed import', async () => {
    bridge.handle('import_all_file', () => {
      throw new Error('database is locked');
    });
    await show();
    await click('[data-testid="bundle-restore"]');
    type('#restore-word', 'restore');
    await click('[data-testid="restore-confirm"]');
    expect(q('[data-testid="restore-panel"]')).not.toBeNull();
    expect(text('[data-testid="bundle-line"]')).toBe(
      'The restore failedThe restore did not complete, and nothing was replaced. Try again. (database is locked)',
    );
    await click('[data-testid="restore-cancel"]');
    expect(q('[data-testid="restore-panel"]')).toBeNull();
  });

  it('stops silently when the choice is cancelled, and says when the file could not be opened', async () => {
    bridge.picked = null;
    await show();
    await click('[data-testid="bundle-restore"]');
    expect(q('[data-testid="bundle-line"]')).toBeNull();
    expect(bridge.callsOf('preview_import_file')).toEqual([]);
    bridge.picked = new Error('upload refused');
    await click('[data-testid="bundle-restore"]');
    expect(text('[data-testid="bundle-line"] p')).toBe('The bundle could not be opened');
  });

  it('uses the core’s dialog when the transport has no picker of its own', async () => {
    const plain = new TestBridge({
      storage_info: () => null,
      get_setting_value: () => null,
      pick_bundle_file: () => ({ path: '/home/u/copy.json', text: null }),
      preview_import_file: () => PREVIEW,
    });
    setBridge(plain);
    await show();
    await click('[data-testid="bundle-restore"]');
    expect(plain.callsOf('preview_import_file')).toEqual([{ path: '/home/u/copy.json' }]);
    expect(q('[data-testid="restore-panel"]')).not.toBeNull();
  });
});

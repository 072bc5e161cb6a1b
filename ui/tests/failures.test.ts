// A command's failure as the screens say it: in the screen's language, naming no command,
// saying what to do next; the core's words only when they are in that language.
import { describe, expect, it } from 'vitest';
import { CommandError, errorText, failureOf, readsIn, settleAnswer } from '../src/bridge/bridge';
import { errorTexts } from '../src/i18n/errors';

describe('command failures on the screens', () => {
  const offline = new CommandError(
    'check_update',
    'تعذّر الوصول إلى خادم التحديث: Could not resolve host: updates.example (Name or service not known)',
  );

  it('says the update check failed in English with no Arabic and no command name', () => {
    const text = errorText(offline, 'en');
    expect(text).toBe('Could not check for updates. Check your internet connection, then try again.');
    expect(text).not.toMatch(/[\u0600-\u06ff]/);
    expect(text).not.toContain('check_update');
  });

  it('keeps the core reason in the Arabic screen as a detail', () => {
    expect(failureOf(offline, 'ar')).toEqual({
      text: 'تعذّر التحقق من التحديثات. تأكّد من اتصالك بالإنترنت ثم أعد المحاولة.',
      detail: 'تعذّر الوصول إلى خادم التحديث: Could not resolve host: updates.example (Name or service not known)',
    });
  });

  it.each([
    ['list_audits_page', 'en', 'The saved results could not be read.'],
    ['delete_audit_record', 'ar', 'تعذّر حذف النتيجة.'],
    ['some_future_command', 'en', 'The operation could not be completed.'],
  ] as const)('%s in %s starts with its own sentence', (command, lang, start) => {
    const text = errorText(new CommandError(command, 'x'), lang);
    expect(text.startsWith(start)).toBe(true);
    expect(text).not.toContain(command);
  });

  it('takes a pair reason in the screen language and tells the languages apart', () => {
    const pair = new CommandError('run_audit', { ar: 'سبب', en: 'a reason' });
    expect(failureOf(pair, 'en').detail).toBe('a reason');
    expect(failureOf(pair, 'ar').detail).toBe('سبب');
    expect(readsIn('Name or service not known', 'en')).toBe(true);
    expect(readsIn('Name or service not known', 'ar')).toBe(false);
    expect(readsIn('تعذّر: timeout', 'ar')).toBe(true);
    expect(readsIn('تعذّر: timeout', 'en')).toBe(false);
  });

  it('words a failure with a code in the screen language, whatever its text', () => {
    const answer = {
      ok: false,
      error: 'تعذّر الوصول إلى بيان التحديث: أجاب الخادم بالحالة 503',
      code: 'update-check-failed',
      params: {},
      cause: { code: 'endpoint-status', params: { status: '503' } },
    };
    let failure: unknown;
    try {
      settleAnswer('check_update', answer);
    } catch (error) {
      failure = error;
    }
    expect(failure).toBeInstanceOf(CommandError);
    expect((failure as CommandError).code).toBe('update-check-failed');
    expect(failureOf(failure, 'en').detail).toBe(
      'Could not reach the update manifest: The server answered with status 503',
    );
    expect(failureOf(failure, 'ar').detail).toBe(answer.error);
    // A code this screen does not know falls back to the text, in its language only.
    const unknown = new CommandError('run_audit', 'a reason', false, 'from-a-newer-core', {});
    expect(failureOf(unknown, 'en').detail).toBe('a reason');
    expect(failureOf(unknown, 'ar').detail).toBeNull();
  });

  it('has the words of every code in both languages, English without Arabic letters', () => {
    expect(Object.keys(errorTexts.ar).sort()).toEqual(Object.keys(errorTexts.en).sort());
    for (const [code, text] of Object.entries(errorTexts.en)) {
      expect(text, code).not.toMatch(/[\u0600-\u06ff]/);
      expect(errorTexts.ar[code], code).not.toBe('');
    }
  });
});

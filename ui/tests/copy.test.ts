// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from '../src/shell/copy';

function stubCopyCommand(result: boolean | 'throw') {
  const seen: string[] = [];
  const exec = vi.fn((command: string) => {
    const field = document.activeElement as HTMLTextAreaElement;
    seen.push(`${command}:${field.value.slice(field.selectionStart, field.selectionEnd)}`);
    if (result === 'throw') throw new Error('not allowed');
    return result;
  });
  Object.defineProperty(document, 'execCommand', { value: exec, configurable: true });
  return seen;
}

describe('copying text', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('writes through the clipboard interface when it accepts', async () => {
    const seen = stubCopyCommand(true);
    const clipboard = { writeText: vi.fn().mockResolvedValue(undefined) };
    expect(await copyText('# Title', document, clipboard)).toBe(true);
    expect(clipboard.writeText).toHaveBeenCalledWith('# Title');
    expect(seen).toEqual([]);
  });

  it.each([
    ['refuses', { writeText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')) }],
    ['is missing', undefined],
  ])('falls back to a selected read-only field when the clipboard %s', async (_, clipboard) => {
    const button = document.createElement('button');
    document.body.appendChild(button);
    button.focus();
    const seen = stubCopyCommand(true);
    expect(await copyText('line 1\nسطر 2', document, clipboard)).toBe(true);
    expect(seen).toEqual(['copy:line 1\nسطر 2']);
    // The field is gone and the keyboard is back where it was.
    expect(document.querySelector('textarea')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it.each([false, 'throw'] as const)('reports failure when the copy command gives %s', async (r) => {
    stubCopyCommand(r);
    expect(await copyText('x', document, undefined)).toBe(false);
    expect(document.querySelector('textarea')).toBeNull();
  });
});

// @vitest-environment jsdom
// Engine texts drawn with their strong and code spans as elements, by the same rules as the
// core's HTML export; the core's own rendering of the real rule texts is the reference.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { render } from 'preact';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  InlineCode,
  InlineMarkdown,
  isEngineEvidenceText,
  splitBilingual,
} from '../src/format/inlineMarkdown';
import type { Localized } from '../src/i18n/language';
import { sampleResult } from './fixtures';

const tool =
  process.env.QAYMORA_DISPLAY_TABLE ?? resolve(__dirname, '../../build/release/tests/display_table');

function drawn(node: preact.ComponentChild): string {
  const host = document.createElement('div');
  render(node, host);
  return host.innerHTML;
}
// The core's markup read back by the same DOM, so both sides serialise alike.
function normalised(html: string): string {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host.innerHTML;
}

describe('inline Markdown of engine texts', () => {
  it.each([
    ['plain words', 'plain words'],
    ['a **strong** word', 'a <strong>strong</strong> word'],
    ['add `rel="noopener"` to links', 'add <code>rel="noopener"</code> to links'],
    ['the key `` a`b `` here', 'the key <code>a`b</code> here'],
    ['**use `<b>` &amp; go**', '<strong>use <code>&lt;b&gt;</code> &amp;amp; go</strong>'],
    ['2 ** 3 and a lone ` tick', '2 ** 3 and a lone ` tick'],
    ['**', '**'],
    ['** spaced **', '** spaced **'],
    ['`**x**` then', '<code>**x**</code> then'],
    ['مرحباً **بالعالم** و`<head>`', 'مرحباً <strong>بالعالم</strong> و<code>&lt;head&gt;</code>'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
  ])('%s', (text, html) => {
    expect(drawn(<InlineMarkdown text={text} />)).toBe(html);
  });

  it('reads only code spans in evidence texts', () => {
    expect(drawn(<InlineCode text="**a** `<b>`" />)).toBe('**a** <code>&lt;b&gt;</code>');
  });

  it.each([
    ['لا `user-scalable=no`، ولا `maximum-scale` | No `user-scalable=no`, no `maximum-scale`', true],
    ['رابط `tel:` (1) | `tel:` link (1) · وسم `<a>` | `<a>` tag', true],
    ['No `user-scalable=no` | no `maximum-scale`', false],
    ['متجر `x` | Shop', false],
    ['(غير مرسلة | not sent)', false],
    ['**bold** `tick`', false],
  ])('tells an engine text from a site value: %s', (value, engine) => {
    expect(isEngineEvidenceText(value)).toBe(engine);
  });

  it('splits a value in both languages once', () => {
    expect(splitBilingual('(غير مرسلة | not sent)')).toEqual({
      open: '(',
      first: 'غير مرسلة',
      second: 'not sent',
      close: ')',
    });
    expect(splitBilingual('a | b')).toBeNull();
    expect(splitBilingual('أ | ب')).toBeNull();
    expect(splitBilingual('أ | b | c')).toBeNull();
  });
});

// Every engine text of a real audit of the sample site, in both languages, and every evidence value.
function ruleTexts(): { texts: string[]; evidence: string[] } {
  const texts = new Set<string>();
  const evidence = new Set<string>();
  const both = (l: Localized | undefined) => {
    if (l) for (const s of [l.ar, l.en]) if (s) texts.add(s);
  };
  const result = sampleResult();
  for (const f of [...result.pillars.flatMap((p) => p.findings), ...result.manualChecks]) {
    both(f.title);
    both(f.description);
    both(f.recommendation);
    both(f.manualHint);
    for (const m of f.metrics) both(m.label);
    for (const e of f.evidence) evidence.add(e.value);
  }
  return { texts: [...texts], evidence: [...evidence] };
}

describe.skipIf(!existsSync(tool))('inline Markdown parity with the core', () => {
  const { texts, evidence } = ruleTexts();
  const edge = ['**a `**` b**', '``` `` ```', '`  `', '** x**', '**x **', 'a**b**c', '`a` | `b`'];
  const calls = [
    ...[...texts, ...edge].map((t) => ({ fn: 'inlineMarkdownHtml', args: [t] })),
    ...evidence.map((v) => ({ fn: 'isEngineEvidenceText', args: [v] })),
    ...evidence.map((v) => ({ fn: 'inlineCodeHtml', args: [v] })),
  ];
  let core: unknown[] = [];
  beforeAll(() => {
    core = JSON.parse(execFileSync(tool, { input: JSON.stringify({ calls }), encoding: 'utf8' })).results;
  });

  it('draws the real rule texts as the HTML export does', () => {
    expect(texts.filter((t) => t.includes('**')).length).toBeGreaterThan(10);
    expect(texts.filter((t) => t.includes('`')).length).toBeGreaterThan(30);
    const differences = calls
      .map((call, i) => ({ call, i }))
      .filter(({ call }) => call.fn === 'inlineMarkdownHtml')
      .map(({ call, i }) => ({
        text: call.args[0],
        ui: drawn(<InlineMarkdown text={call.args[0] as string} />),
        core: normalised(core[i] as string),
      }))
      .filter((row) => row.ui !== row.core);
    expect(differences).toEqual([]);
  });

  it('tells the engine texts among the evidence values as the core does', () => {
    const offset = texts.length + edge.length;
    const ui = evidence.map((v) => isEngineEvidenceText(v));
    expect(ui).toEqual(core.slice(offset, offset + evidence.length));
    expect(ui.filter(Boolean).length).toBeGreaterThanOrEqual(3);
    const codeOffset = offset + evidence.length;
    evidence.forEach((v, i) => {
      expect(drawn(<InlineCode text={v} />)).toBe(normalised(core[codeOffset + i] as string));
    });
  });
});

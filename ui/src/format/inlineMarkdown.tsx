// The two inline Markdown forms engine texts carry, **strong** and `code` spans, drawn as
// elements by the core's rules (report/inline_markdown): nothing else is read as Markdown, an
// unmatched marker stays as written, and text is only ever text (no markup is injected).
import type { ComponentChildren } from 'preact';

export type InlinePiece =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'strong'; inner: InlinePiece[] };

function backtickRun(text: string, at: number): number {
  let end = at;
  while (end < text.length && text[end] === '`') end++;
  return end - at;
}

// Where the run of exactly `length` backticks closing a span opened before `from` starts, or -1.
function closingRun(text: string, from: number, length: number): number {
  let i = from;
  while (i < text.length) {
    if (text[i] !== '`') {
      i++;
      continue;
    }
    const run = backtickRun(text, i);
    if (run === length) return i;
    i += run;
  }
  return -1;
}

// The "**" closing a strong span opened before `from`, code spans skipped, or -1.
function closingStrong(text: string, from: number): number {
  let i = from;
  while (i + 1 < text.length) {
    if (text[i] === '`') {
      const run = backtickRun(text, i);
      const close = closingRun(text, i + run, run);
      i = close === -1 ? i + run : close + run;
      continue;
    }
    if (text[i] === '*' && text[i + 1] === '*') return i;
    i++;
  }
  return -1;
}

const isSpace = (c: string | undefined) => c === ' ' || c === '\t' || c === '\n';

export function parseInline(text: string, allowStrong = true): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  let buffer = '';
  const flush = () => {
    if (buffer !== '') pieces.push({ kind: 'text', text: buffer });
    buffer = '';
  };
  let i = 0;
  while (i < text.length) {
    if (text[i] === '`') {
      const run = backtickRun(text, i);
      const close = closingRun(text, i + run, run);
      if (close === -1) {
        buffer += text.slice(i, i + run);
        i += run;
        continue;
      }
      let content = text.slice(i + run, close);
      // One space inside each fence is padding, unless the span is only spaces.
      if (content.length >= 2 && content.startsWith(' ') && content.endsWith(' ') && /[^ ]/.test(content)) {
        content = content.slice(1, -1);
      }
      flush();
      pieces.push({ kind: 'code', text: content });
      i = close + run;
      continue;
    }
    if (allowStrong && text.startsWith('**', i)) {
      const close = closingStrong(text, i + 2);
      if (close !== -1 && close > i + 2 && !isSpace(text[i + 2]) && !isSpace(text[close - 1])) {
        flush();
        pieces.push({ kind: 'strong', inner: parseInline(text.slice(i + 2, close), false) });
        i = close + 2;
        continue;
      }
      buffer += '**';
      i += 2;
      continue;
    }
    buffer += text[i++];
  }
  flush();
  return pieces;
}

function draw(pieces: InlinePiece[]): ComponentChildren[] {
  return pieces.map((p, i) => {
    if (p.kind === 'text') return p.text;
    if (p.kind === 'code') return <code key={i}>{p.text}</code>;
    return <strong key={i}>{draw(p.inner)}</strong>;
  });
}

// An engine text with its strong and code spans as elements.
export function InlineMarkdown(props: { text: string }) {
  return <>{draw(parseInline(props.text))}</>;
}

// Code spans only, for engine texts inside evidence.
export function InlineCode(props: { text: string }) {
  return <>{draw(parseInline(props.text, false))}</>;
}

const ARABIC = /[\u0600-\u06ff]/;

// Which evidence values are the engine's own sentences rather than values copied from the site:
// a fixed text reads in both languages (Arabic, " | ", English), and whatever it quotes in code
// spans it quotes in each language, so every quoted value occurs an even number of times.
export function isEngineEvidenceText(value: string): boolean {
  if (!value.includes(' | ') || !ARABIC.test(value)) return false;
  const counts = new Map<string, number>();
  for (const p of parseInline(value, false)) {
    if (p.kind === 'code') counts.set(p.text, (counts.get(p.text) ?? 0) + 1);
  }
  if (counts.size === 0) return false;
  return [...counts.values()].every((n) => n % 2 === 0);
}

export interface Bilingual {
  open: string;
  first: string;
  second: string;
  close: string;
}

// A value in both languages: optionally in parentheses, Arabic then " | " then a half without
// Arabic, split once. Null for anything else.
export function splitBilingual(text: string): Bilingual | null {
  let body = text;
  let open = '';
  let close = '';
  if (body.length >= 2 && body.startsWith('(') && body.endsWith(')')) {
    open = '(';
    close = ')';
    body = body.slice(1, -1);
  }
  const bar = body.indexOf(' | ');
  if (bar === -1 || body.indexOf(' | ', bar + 3) !== -1) return null;
  const first = body.slice(0, bar);
  const second = body.slice(bar + 3);
  if (!ARABIC.test(first) || ARABIC.test(second)) return null;
  return { open, first, second, close };
}

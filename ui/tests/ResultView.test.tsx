// @vitest-environment jsdom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/bridge/bridge';
import { TestBridge } from '../src/bridge/double';
import { languageStore } from '../src/i18n/language';
import type { AuditResult } from '../src/result/model';
import { ResultView } from '../src/result/ResultView';
import { httpErrorResult, sampleResult, unreachableOutcome } from './fixtures';

let bridge: TestBridge;
beforeEach(() => {
  bridge = new TestBridge();
  setBridge(bridge);
  languageStore.set('ar');
});
afterEach(() => render(null, document.body));

function draw(result: AuditResult, savedAt?: string) {
  act(() => render(<ResultView result={result} savedAt={savedAt} />, document.body));
  return document.querySelector('[data-testid="result-view"]')!;
}
const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const sectionOrder = (view: Element) =>
  [...view.children].map((c) => c.getAttribute('data-testid') ?? c.className.split(' ').pop());

describe('result view', () => {
  it('draws the sections in order, with no source card for an analysable page', () => {
    const view = draw(sampleResult());
    expect(sectionOrder(view)).toEqual(['score-area', 'export-panel', 'findings']);
    expect($('[data-testid="score"]')!.textContent).toBe('68');
    expect($('[data-testid="grade"]')!.textContent).toBe('C');
    expect($('[data-testid="coverage"]')!.textContent).toBe('100\u200e%\u200e');
    expect($$('[data-status]').map((c) => c.textContent)).toEqual([
      'نجح32',
      'مخالفة15',
      'تحقّق بشري7',
      'غير متاح18',
    ]);
    expect($$('[data-severity]').map((c) => c.dataset.severity)).toEqual(['high', 'medium', 'low', 'info']);
    expect($$('.pillar-card').map((c) => c.dataset.pillar)).toEqual(sampleResult().pillars.map((p) => p.pillar));
    expect($('.excluded')).toBeNull();
    expect(bridge.calls).toEqual([]);
  });

  it('puts the partial-report card above the score for an HTTP error page', () => {
    const view = draw(httpErrorResult(), '2026-12-14T04:00:00.000Z');
    expect(sectionOrder(view)).toEqual(['saved-line', 'source-card', 'score-area', 'export-panel', 'findings']);
    expect($('[data-verdict]')!.textContent).toBe('خطأ HTTP من الخادم');
    expect($('.partial-note')).not.toBeNull();
    expect($('.evidence-lines')!.textContent).toContain('رمز الاستجابة: 404');
  });

  it('shows the raw saved time when it does not parse', () => {
    draw(sampleResult(), 'last tuesday');
    expect($('.saved-line')!.textContent).toBe('حُفظت في last tuesday');
  });

  it('draws an unmeasured result with dashes, an empty ring and everything else still there', () => {
    const result = sampleResult();
    result.overall = { ...result.overall, score: null, grade: null, excludedPillars: ['security', 'speed'] };
    result.pillars[0] = { ...result.pillars[0], score: null, measurable: false };
    result.probeErrors = unreachableOutcome().probe.errors;
    draw(result);
    expect($('[data-testid="score"]')!.textContent).toBe('—');
    expect($('[data-testid="grade"]')!.textContent).toBe('—');
    expect($$('.ring circle')).toHaveLength(1);
    expect($('[data-testid="coverage"]')!.textContent).toBe('100\u200e%\u200e');
    expect($$('.pillar-card')).toHaveLength(9);
    expect($('[data-pillar="security"] .pillar-score')!.textContent).toBe('لم تُقَس');
    expect($('.excluded')!.textContent).toBe('ركائز لم تُقَس: الأمان والسرعة والأداء');
    const errors = $$('.probe-error-list li');
    expect(errors).toHaveLength(2);
    expect(errors[0].textContent).toContain('قاتل');
    expect(errors[0].textContent).toContain('connect / connect');
    expect($('#probe-errors-title')!.textContent).toBe('أخطاء السبر 2');
  });

  it('opens several pillars at once and closes each on a second press', () => {
    draw(sampleResult());
    const head = (id: string) => $(`[data-pillar="${id}"] .pillar-head`)!;
    act(() => head('security').click());
    expect(head('security').getAttribute('aria-expanded')).toBe('true');
    expect($$('[data-pillar="security"] .finding')).toHaveLength(14);
    act(() => head('seo').click());
    expect(head('security').getAttribute('aria-expanded')).toBe('true');
    expect($$('[data-pillar="seo"] .finding')).toHaveLength(13);
    expect($$('.pillar-card.expanded').map((c) => c.dataset.pillar)).toEqual(['security', 'seo']);
    act(() => head('seo').click());
    act(() => head('security').click());
    expect($$('.pillar-body .finding')).toHaveLength(0);
  }, 60_000);

  it('lists failures first: issues by severity, then manual, then unavailable, passes in a closed group', () => {
    const result = sampleResult();
    draw(result);
    const rank = { issue: 0, manual: 1, unavailable: 2 } as const;
    const severity = { high: 0, medium: 1, low: 2, info: 3 } as const;
    for (const p of result.pillars) {
      act(() => $(`[data-pillar="${p.pillar}"] .pillar-head`)!.click());
      const body = $(`#pillar-body-${p.pillar}`)!;
      const byRule = new Map(p.findings.map((f) => [f.ruleId, f]));
      const shown = [...body.querySelectorAll<HTMLElement>(':scope > .finding')].map(
        (c) => byRule.get(c.dataset.rule!)!,
      );
      const keys = shown.map((f) => [rank[f.status as keyof typeof rank], f.status === 'issue' ? severity[f.severity] : 0]);
      const sorted = [...keys].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
      expect(keys, p.pillar).toEqual(sorted);
      const passes = p.findings.filter((f) => f.status === 'pass');
      expect(shown).toHaveLength(p.findings.length - passes.length);
      const group = body.querySelector<HTMLDetailsElement>('details.passed-group');
      if (passes.length === 0) {
        expect(group).toBeNull();
        continue;
      }
      expect(group!.open).toBe(false);
      expect(group!.querySelector('summary')!.textContent).toBe(`الفحوص الناجحة (${passes.length})`);
      const chips = [...group!.querySelectorAll('.finding-head [data-severity]')];
      expect(chips).toHaveLength(passes.length);
      for (const chip of chips) expect(chip.className).toBe('chip sev-muted');
    }
  }, 60_000);

  it('puts the most severe issues first, each link opening its finding', () => {
    const result = sampleResult();
    draw(result);
    const links = $$('[data-testid="fix-first"] a');
    expect(links.length).toBe(5);
    const all = result.pillars.flatMap((p) => p.findings);
    const listed = links.map((a) => all.find((f) => f.id === a.dataset.finding)!);
    expect(listed.every((f) => f.status === 'issue')).toBe(true);
    const order = ['high', 'medium', 'low', 'info'];
    const issues = all.filter((f) => f.status === 'issue');
    const expected = order.flatMap((s) => issues.filter((f) => f.severity === s)).slice(0, 5);
    expect(listed.map((f) => f.id)).toEqual(expected.map((f) => f.id));
    expect(listed[0].severity).toBe('high');
    const target = listed[3];
    act(() => links[3].click());
    expect($(`[data-pillar="${target.pillar}"] .pillar-head`)!.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement!.id).toBe(`finding-${target.id}`);
  }, 60_000);

  it('shows only the issues when asked', () => {
    draw(sampleResult());
    for (const id of ['security', 'content']) act(() => $(`[data-pillar="${id}"] .pillar-head`)!.click());
    const box = $('.issues-only input') as HTMLInputElement;
    act(() => {
      box.checked = true;
      box.dispatchEvent(new Event('change'));
    });
    const shown = $$('.pillar-body .finding');
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.every((c) => c.classList.contains('status-issue'))).toBe(true);
    expect($$('.passed-group')).toHaveLength(0);
  }, 60_000);

  it('renders the engine Markdown of a finding, and the code an engine evidence text quotes', () => {
    draw(sampleResult());
    act(() => languageStore.set('en'));
    for (const p of sampleResult().pillars) act(() => $(`[data-pillar="${p.pillar}"] .pillar-head`)!.click());
    for (const g of $$('details.passed-group')) (g as HTMLDetailsElement).open = true;
    const texts = $$('.finding-desc, .finding-part p:not(.part-title), .finding h4').map((e) => e.textContent!);
    expect(texts.filter((x) => x.includes('**') || x.includes('`'))).toEqual([]);
    expect($$('.finding-desc strong').length).toBeGreaterThan(0);
    expect($$('.finding-desc code').length).toBeGreaterThan(0);
    const viewport = $('[data-rule="rsp-viewport-no-device-width"] .ev-text');
    expect(viewport).toBeTruthy();
    expect([...viewport!.querySelectorAll('code')].map((c) => c.textContent)).toContain('user-scalable=no');
  }, 60_000);

  it('draws a finding card: evidence in its own direction, the fix line by line, the footer chips', () => {
    draw(sampleResult());
    act(() => $('[data-pillar="security"] .pillar-head')!.click());
    const card = $('[data-rule="sec-csp-missing"]')!;
    const finding = sampleResult().pillars[0].findings.find((f) => f.ruleId === 'sec-csp-missing')!;
    expect(card.querySelector('h4')!.textContent).toBe(finding.title.ar);
    // A value in both languages keeps the screen's direction, each language isolated.
    const value = card.querySelector('.evidence dd > bdi')!;
    expect(value.getAttribute('dir')).toBe('rtl');
    expect(value.textContent).toBe(finding.evidence[0].value);
    expect([...value.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual(['غير مرسلة', 'not sent']);
    const pre = card.querySelector('pre')!;
    expect(pre.getAttribute('dir')).toBe('ltr');
    expect([...pre.querySelectorAll('.code-line')].map((l) => l.textContent)).toEqual(
      finding.fix!.snippet.ar.split('\n'),
    );
    expect(card.querySelector('.finding-foot')!.textContent).toContain(
      'انسخ هذه النتيجة بصيغة Markdown كما تُصدَّر تماماً',
    );
  });

  it('draws each fix line in its own direction, the code in an Arabic comment left to right', () => {
    draw(sampleResult());
    act(() => $('[data-pillar="accessibility"] .pillar-head')!.click());
    const lines = $$('[data-rule="a11y-focus-visible-manual"] .code-line');
    const comment = lines.find((l) => l.textContent!.includes('خطأ ←'))!;
    expect(comment.getAttribute('dir')).toBe('rtl');
    expect([...comment.querySelectorAll('bdi[dir="ltr"]')].map((b) => b.textContent)).toContain(
      '*:focus { outline: none; } */',
    );
    const code = lines.find((l) => /^[^\u0600-\u06ff]*[a-z]/.test(l.textContent!))!;
    expect(code.getAttribute('dir')).toBe('auto');
  });

  it('redraws every text in the other language from the same result, without calling the core', () => {
    const result = sampleResult();
    draw(result);
    act(() => $('[data-pillar="security"] .pillar-head')!.click());
    const title = () => $('[data-rule="sec-csp-missing"] h4')!.textContent;
    expect(title()).toBe('سياسة أمان المحتوى غير مفعّلة');
    act(() => languageStore.set('en'));
    expect(title()).toBe('Content Security Policy not enabled');
    expect($('[data-pillar="security"] .pillar-name')!.textContent).toBe('Security');
    expect($$('[data-status]')[0].textContent).toBe('pass32');
    expect($('#findings-title')!.textContent).toBe('Findings');
    // The open card stays open across the switch.
    expect($('[data-pillar="security"] .pillar-head')!.getAttribute('aria-expanded')).toBe('true');
    expect(bridge.calls).toEqual([]);
  });

  it('marks a result stopped early or partial with its badge and reason, and a score that reads partial', () => {
    const cases = [
      {
        result: { ...sampleResult(), completeness: fact('crawl-cancelled', 'cancelled', false) },
        ar: 'زحف أُوقف قبل اكتماله',
        en: 'Crawl stopped early',
        order: ['score-area', 'export-panel', 'findings'],
      },
      {
        result: { ...sampleResult(), completeness: fact('crawl-time-limit', 'time-limit', false) },
        ar: 'أوقفه الحدّ الزمني',
        en: 'Stopped by the time limit',
        order: ['score-area', 'export-panel', 'findings'],
      },
      {
        result: { ...httpErrorResult(), completeness: fact('partial-source', null, true) },
        ar: 'تقرير جزئي',
        en: 'Partial report',
        order: ['source-card', 'score-area', 'export-panel', 'findings'],
      },
    ];
    for (const c of cases) {
      languageStore.set('ar');
      const view = draw(c.result as AuditResult);
      expect(sectionOrder(view)).toEqual(c.order);
      expect($('.score-area > [data-testid="completeness-banner"]')).not.toBeNull();
      expect($('[data-testid="completeness-badge"]')!.textContent).toBe(c.ar);
      expect($('[data-testid="score-partial"]')!.textContent).toBe('درجة جزئية — ليست تدقيقاً مكتملاً');
      expect($('.ring-block')!.dataset.partial).toBe('true');
      // The score keeps its number but never the grade's colour.
      expect($('[data-testid="score"]')!.className).toContain('tone-text-neutral');
      act(() => languageStore.set('en'));
      expect($('[data-testid="completeness-badge"]')!.textContent).toBe(c.en);
      expect($('[data-testid="score-partial"]')!.textContent).toBe('Partial score — not a complete audit');
    }
    // A complete result (or one from a hand-made body without the fact) carries no mark.
    for (const result of [{ ...sampleResult(), completeness: fact('complete', null, false) }, sampleResult()]) {
      draw(result as AuditResult);
      expect($('[data-testid="completeness-banner"]')).toBeNull();
      expect($('[data-testid="score-partial"]')).toBeNull();
      expect($('[data-testid="score"]')!.className).not.toContain('tone-text-neutral');
    }
  });
});

function fact(code: string, crawlStop: string | null, partialSource: boolean) {
  return { code, crawlStop, partialSource, label: { ar: '-', en: '-' }, reason: null };
}

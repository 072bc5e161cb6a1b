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

  it('opens one pillar at a time and closes it on a second press', () => {
    draw(sampleResult());
    const head = (id: string) => $(`[data-pillar="${id}"] .pillar-head`)!;
    act(() => head('security').click());
    expect(head('security').getAttribute('aria-expanded')).toBe('true');
    expect($$('.finding')).toHaveLength(14);
    act(() => head('seo').click());
    expect(head('security').getAttribute('aria-expanded')).toBe('false');
    expect($$('[data-pillar="seo"] .finding')).toHaveLength(13);
    expect($$('.pillar-card.expanded').map((c) => c.dataset.pillar)).toEqual(['seo']);
    act(() => head('seo').click());
    expect($$('.finding')).toHaveLength(0);
  });

  it('draws a finding card: evidence in its own direction, the fix line by line, the footer chips', () => {
    draw(sampleResult());
    act(() => $('[data-pillar="security"] .pillar-head')!.click());
    const card = $('[data-rule="sec-csp-missing"]')!;
    const finding = sampleResult().pillars[0].findings.find((f) => f.ruleId === 'sec-csp-missing')!;
    expect(card.querySelector('h4')!.textContent).toBe(finding.title.ar);
    const value = card.querySelector('.evidence dd bdi')!;
    expect(value.getAttribute('dir')).toBe('auto');
    expect(value.textContent).toBe(finding.evidence[0].value);
    const pre = card.querySelector('pre')!;
    expect(pre.getAttribute('dir')).toBe('ltr');
    expect([...pre.querySelectorAll('.code-line')].map((l) => l.textContent)).toEqual(
      finding.fix!.snippet.ar.split('\n'),
    );
    expect(card.querySelector('.finding-foot')!.textContent).toContain(
      'انسخ هذه النتيجة بصيغة Markdown كما تُصدَّر تماماً',
    );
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
        order: ['completeness-banner', 'score-area', 'export-panel', 'findings'],
      },
      {
        result: { ...sampleResult(), completeness: fact('crawl-time-limit', 'time-limit', false) },
        ar: 'أوقفه الحدّ الزمني',
        en: 'Stopped by the time limit',
        order: ['completeness-banner', 'score-area', 'export-panel', 'findings'],
      },
      {
        result: { ...httpErrorResult(), completeness: fact('partial-source', null, true) },
        ar: 'تقرير جزئي',
        en: 'Partial report',
        order: ['completeness-banner', 'source-card', 'score-area', 'export-panel', 'findings'],
      },
    ];
    for (const c of cases) {
      languageStore.set('ar');
      const view = draw(c.result as AuditResult);
      expect(sectionOrder(view)).toEqual(c.order);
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

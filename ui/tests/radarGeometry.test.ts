import { describe, expect, it } from 'vitest';
import { measuredRuns, radarGeometry, sideShape } from '../src/compare/radarGeometry';

const g = radarGeometry(9, 320);
const full = [80, 70, 60, 50, 40, 30, 20, 10, 90];

describe('the radar outline of one side', () => {
  it.each([
    ['all nine measured: one closed outline', full, [[0, 1, 2, 3, 4, 5, 6, 7, 8]]],
    ['one gap in the middle: one open run around it', [1, 2, 3, 4, null, 6, 7, 8, 9], [[5, 6, 7, 8, 0, 1, 2, 3]]],
    ['spoke 9 neighbours spoke 1: the run wraps', [1, 2, null, 4, 5, null, 7, 8, 9], [[3, 4], [6, 7, 8, 0, 1]]],
    ['isolated measured spokes are runs of one', [5, null, 5, null, 5, null, null, null, null], [[0], [2], [4]]],
    ['nothing measured: no outline', Array(9).fill(null), []],
    ['a zero score is measured, not a gap', [0, 0, 0, 0, 0, 0, 0, 0, 0], [[0, 1, 2, 3, 4, 5, 6, 7, 8]]],
  ])('%s', (_name, values, runs) => {
    expect(measuredRuns(values as (number | null)[])).toEqual(runs);
  });

  it('closes only when every spoke is measured', () => {
    expect(sideShape(full, g).outlines).toHaveLength(1);
    expect(sideShape(full, g).outlines[0].closed).toBe(true);
    const gap = sideShape([...full.slice(0, 8), null], g);
    expect(gap.outlines.map((o) => o.closed)).toEqual([false]);
    expect(gap.outlines[0].points).toHaveLength(8);
  });

  it('marks an unmeasured pillar by a hollow circle at the rim, never a point at the centre', () => {
    const shape = sideShape([50, null, 50, 50, 50, 50, 50, 50, 50], g);
    expect(shape.dots).toHaveLength(8);
    expect(shape.gaps).toEqual([g.spokes[1].end]);
    const r = Math.hypot(shape.gaps[0].x - g.center.x, shape.gaps[0].y - g.center.y);
    expect(r).toBeCloseTo(g.radius, 6);
    for (const o of shape.outlines) for (const p of o.points) expect(p).not.toEqual(g.center);
  });

  it('puts scores on their spokes from the top, clockwise, whatever the page direction', () => {
    const shape = sideShape([100, 100, null, null, null, null, null, null, null], g);
    expect(shape.dots[0].x).toBeCloseTo(g.center.x, 6);
    expect(shape.dots[0].y).toBeCloseTo(g.center.y - g.radius, 6);
    expect(shape.dots[1].x).toBeGreaterThan(g.center.x);
    expect(g.rings.map((r) => r.score)).toEqual([25, 50, 75, 100]);
  });
});

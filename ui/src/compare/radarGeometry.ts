// The overlaid radar's geometry: one spoke per pillar, rings at 25/50/75/100, and each side's
// outline drawn only through runs of measured neighbouring spokes. An unmeasured pillar is a gap
// (a hollow circle at the rim), never a point at zero.
export interface Point {
  x: number;
  y: number;
}

export interface Outline {
  points: Point[];
  closed: boolean; // only when every spoke is measured
}

export interface SideShape {
  outlines: Outline[];
  dots: Point[]; // one per measured spoke
  gaps: Point[]; // hollow circles at the rim of unmeasured spokes
}

export interface RadarGeometry {
  size: number;
  center: Point;
  radius: number;
  spokes: { end: Point; label: Point; index: number }[];
  rings: { score: number; points: Point[] }[];
}

export const RINGS = [25, 50, 75, 100];

// Spoke i of n starts at the top and turns clockwise; the drawing is never mirrored.
export function spokePoint(i: number, n: number, fraction: number, center: Point, radius: number): Point {
  const angle = -Math.PI / 2 + (2 * Math.PI * i) / n;
  return { x: center.x + Math.cos(angle) * radius * fraction, y: center.y + Math.sin(angle) * radius * fraction };
}

export function radarGeometry(n: number, size = 320): RadarGeometry {
  const center = { x: size / 2, y: size / 2 };
  const radius = size / 2 - 30;
  return {
    size,
    center,
    radius,
    spokes: Array.from({ length: n }, (_, i) => ({
      end: spokePoint(i, n, 1, center, radius),
      label: spokePoint(i, n, 1.13, center, radius),
      index: i + 1,
    })),
    rings: RINGS.map((score) => ({
      score,
      points: Array.from({ length: n }, (_, i) => spokePoint(i, n, score / 100, center, radius)),
    })),
  };
}

// The runs of measured spokes in circular order: the last spoke neighbours the first.
export function measuredRuns(values: (number | null)[]): number[][] {
  const n = values.length;
  const measured = values.map((v) => v !== null && Number.isFinite(v));
  if (measured.every(Boolean)) return [values.map((_, i) => i)];
  if (!measured.some(Boolean)) return [];
  // Start just after a gap so a run that wraps round the end stays one run.
  const start = (measured.indexOf(false) + 1) % n;
  const runs: number[][] = [];
  let run: number[] = [];
  for (let k = 0; k < n; k++) {
    const i = (start + k) % n;
    if (measured[i]) {
      run.push(i);
    } else if (run.length) {
      runs.push(run);
      run = [];
    }
  }
  if (run.length) runs.push(run);
  return runs.sort((a, b) => a[0] - b[0]);
}

export function sideShape(values: (number | null)[], geometry: RadarGeometry): SideShape {
  const n = values.length;
  const at = (i: number) =>
    spokePoint(i, n, Math.min(100, Math.max(0, values[i] as number)) / 100, geometry.center, geometry.radius);
  const runs = measuredRuns(values);
  const closed = runs.length === 1 && runs[0].length === n;
  return {
    outlines: runs.map((run) => ({ points: run.map(at), closed })),
    dots: values.flatMap((v, i) => (v !== null && Number.isFinite(v) ? [at(i)] : [])),
    gaps: values.flatMap((v, i) =>
      v !== null && Number.isFinite(v) ? [] : [spokePoint(i, n, 1, geometry.center, geometry.radius)],
    ),
  };
}

export function pointsAttr(points: Point[]): string {
  return points.map((p) => `${p.x.toFixed(2)},${p.y.toFixed(2)}`).join(' ');
}

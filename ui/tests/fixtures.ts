// Recorded answers of the core (make-fixtures.sh regenerates them with the program).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { AuditResult, SourceState } from '../src/result/model';

const read = (name: string) =>
  JSON.parse(readFileSync(resolve(__dirname, 'fixtures', name), 'utf8')) as Record<string, unknown>;

export const sampleOutcome = () => read('sample-audited.json');
export const sampleResult = () => sampleOutcome().result as AuditResult;
export const httpErrorResult = () => read('http-error-audited.json').result as AuditResult;
export const unreachableOutcome = () =>
  read('unreachable.json') as { kind: 'unreachable'; source: SourceState; probe: { errors: AuditResult['probeErrors'] } };

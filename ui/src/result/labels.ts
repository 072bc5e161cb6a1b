// Catalogue identifiers of the enumerated values a result carries.
import { type MessageId, t } from '../i18n/catalogue';
import type { Language } from '../i18n/language';
import { PILLAR_IDS, type Provenance, type Severity, type Status, type Verdict } from './model';

const cap = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);
const camel = (id: string) => id.split('-').map(cap).join('');

export const statusLabel = (status: Status): MessageId => `status${cap(status)}` as MessageId;
export const severityLabel = (severity: Severity): MessageId => `sev${cap(severity)}` as MessageId;
export const provenanceLabel = (p: Provenance): MessageId => `prov${cap(p)}` as MessageId;
export const verdictTitle = (v: Verdict): MessageId => `sourceTitle${camel(v)}` as MessageId;
export const verdictBody = (v: Verdict): MessageId => `sourceBody${camel(v)}` as MessageId;

const KNOWN_PILLARS = new Set<string>(PILLAR_IDS);

// A pillar's display name; an unknown id is shown as itself.
export function pillarName(id: string, language: Language): string {
  return KNOWN_PILLARS.has(id) ? t(language, `pillar${cap(id)}` as MessageId) : id;
}

// Why the pillar matters; empty for an unknown id.
export function pillarWhy(id: string, language: Language): string {
  return KNOWN_PILLARS.has(id) ? t(language, `pillarWhy${cap(id)}` as MessageId) : '';
}

import { cleanSiteText } from '../format/siteText';
import { toneForVerdict } from '../format/tones';
import type { ConnectionFailure } from '../audit/auditRun';
import type { MessageId } from '../i18n/catalogue';
import { useText } from '../i18n/useText';
import { HelpButton } from '../shell/HelpButton';
import { verdictBody, verdictTitle } from './labels';
import type { SourceState } from './model';

// What reached us when it is not the site's document: the verdict, its explanation and the
// evidence lines, each value as it came (cleaned), left to right.
const FAILURE_TEXTS: Record<ConnectionFailure, MessageId> = {
  dns: 'sourceFailureDns',
  refused: 'sourceFailureRefused',
  timeout: 'sourceFailureTimeout',
  connect: 'sourceFailureConnect',
};

export function SourceCard(props: {
  source: SourceState;
  heading: MessageId;
  failure?: ConnectionFailure | null;
}) {
  const { t } = useText();
  const { verdict, documentAnalyzed, evidence: e } = props.source;
  const lines: [string | null, string][] = [];
  if (e.status !== null) {
    lines.push([
      t('sourceStatusCode'),
      e.statusText ? `${e.status} ${cleanSiteText(e.statusText)}` : String(e.status),
    ]);
  }
  if (e.contentType !== null) lines.push([t('sourceContentType'), cleanSiteText(e.contentType)]);
  if (e.signature !== null) lines.push([t('sourceSignature'), cleanSiteText(e.signature)]);
  if (e.certificateError !== null) {
    lines.push([t('sourceCertificateError'), cleanSiteText(e.certificateError)]);
  }
  if (e.finalUrl !== null) lines.push([t('sourceFinalUrl'), cleanSiteText(e.finalUrl)]);
  for (const header of e.headers ?? []) {
    lines.push([null, `${cleanSiteText(header.name)}: ${cleanSiteText(header.value)}`]);
  }
  return (
    <section class="card source-card" aria-labelledby="source-title" data-testid="source-card">
      <div class="section-head">
        <h2 id="source-title">{t(props.heading)}</h2>
        <span class={`badge tone-${toneForVerdict(verdict)}`} data-verdict={verdict}>
          {t(verdictTitle(verdict))}
        </span>
        <HelpButton target={{ page: 'audit', section: 'outcome' }} />
      </div>
      {verdict === 'transport-failure' && props.failure ? (
        <p data-failure={props.failure}>{t(FAILURE_TEXTS[props.failure])}</p>
      ) : (
        <p>{t(verdictBody(verdict))}</p>
      )}
      {/* Only a response that arrived can be "a document that cannot be audited". */}
      {!documentAnalyzed && e.status !== null && <p class="partial-note">{t('sourcePartialText')}</p>}
      {lines.length > 0 && (
        <ul class="evidence-lines">
          {lines.map(([label, value], i) => (
            <li key={i}>
              {label !== null && <span class="evidence-label">{label}: </span>}
              <bdi dir="ltr" class="mono">
                {value}
              </bdi>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

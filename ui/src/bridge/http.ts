// The bridge of `qaymora serve`: commands as POST /api/invoke with the launch token, events as
// server-sent events on /api/events.
import { type Bridge, CommandError, EventHub, type EventHandler } from './bridge';

interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
  refused?: boolean;
}

export class HttpBridge implements Bridge {
  readonly saveMode = 'download' as const;
  private hub = new EventHub();
  private source: EventSource | null = null;
  private listening = new Set<string>();

  constructor(
    private token: string,
    private base = '',
  ) {}

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    let answer: Answer;
    try {
      const response = await fetch(`${this.base}/api/invoke`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qaymora-Token': this.token },
        body: JSON.stringify({ command, args }),
      });
      const text = await response.text();
      try {
        answer = JSON.parse(text) as Answer;
      } catch {
        throw new Error(`HTTP ${response.status}: ${text.slice(0, 200)}`);
      }
    } catch (error) {
      throw new CommandError(command, error instanceof Error ? error.message : String(error));
    }
    if (answer.ok) return answer.value ?? null;
    const reason = answer.error;
    throw new CommandError(
      command,
      typeof reason === 'string' || isPair(reason) ? reason : JSON.stringify(reason),
      answer.refused === true,
    );
  }

  onEvent(name: string, handler: EventHandler): () => void {
    if (!this.source) {
      this.source = new EventSource(
        `${this.base}/api/events?token=${encodeURIComponent(this.token)}`,
      );
    }
    if (!this.listening.has(name)) {
      this.listening.add(name);
      this.source.addEventListener(name, (event) => {
        const raw = (event as MessageEvent<string>).data;
        let data: unknown = raw;
        try {
          data = JSON.parse(raw);
        } catch {
          // A payload that is not JSON is handed over as its text.
        }
        this.hub.emit(name, data);
      });
    }
    return this.hub.on(name, handler);
  }
}

function isPair(value: unknown): value is { ar: string; en: string } {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { ar?: unknown }).ar === 'string' &&
    typeof (value as { en?: unknown }).en === 'string'
  );
}

// The token the server wrote into the page.
export function pageToken(doc: Document = document): string {
  return doc.querySelector('meta[name="qaymora-token"]')?.getAttribute('content') ?? '';
}

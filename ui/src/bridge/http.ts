// The bridge of `qaymora serve`: commands as POST /api/invoke with the launch token, events as
// server-sent events on /api/events, a chosen bundle file streamed to POST /api/upload. The
// server also set its session cookie when it served the page, which the event stream relies on:
// the token never goes into an address.
import {
  type Answer,
  type Bridge,
  CommandError,
  EventHub,
  type EventHandler,
  type PickedBundle,
  settleAnswer,
} from './bridge';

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
      answer = await this.post('invoke', 'application/json', JSON.stringify({ command, args }));
    } catch (error) {
      throw new CommandError(command, error instanceof Error ? error.message : String(error));
    }
    return settleAnswer(command, answer);
  }

  // A browser has no native open dialog for the core: the page's file input chooses the bundle,
  // and its bytes go to the server, which keeps a private copy and answers its path. Must be
  // called from the user's click, or the browser will not open the chooser.
  async pickBundle(doc: Document = document): Promise<PickedBundle | null> {
    const file = await chooseFile(doc, '.json,application/json');
    return file === null ? null : this.uploadBundle(file);
  }

  async uploadBundle(file: Blob): Promise<PickedBundle> {
    let answer: Answer;
    try {
      answer = await this.post('upload', 'application/octet-stream', file);
    } catch (error) {
      throw new CommandError(UPLOAD, error instanceof Error ? error.message : String(error));
    }
    const value = settleAnswer(UPLOAD, answer);
    const path = (value as { path?: unknown } | null)?.path;
    if (typeof path !== 'string' || path === '') {
      throw new CommandError(UPLOAD, `answer without a path: ${JSON.stringify(value)}`);
    }
    return { path };
  }

  // One POST to the server's API with the launch token; its answer envelope.
  private async post(endpoint: string, type: string, body: BodyInit): Promise<Answer> {
    const response = await fetch(`${this.base}/api/${endpoint}`, {
      method: 'POST',
      headers: { 'Content-Type': type, 'X-Qaymora-Token': this.token },
      credentials: 'same-origin',
      body,
    });
    const text = await response.text();
    try {
      return JSON.parse(text) as Answer;
    } catch {
      throw new Error(`HTTP ${response.status}: ${text.slice(0, 200)}`);
    }
  }

  onEvent(name: string, handler: EventHandler): () => void {
    if (!this.source) {
      this.source = new EventSource(`${this.base}/api/events`);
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

// The upload stands in for the desktop's open dialog, so its failures carry that command's name.
const UPLOAD = 'pick_bundle_file';

// Opens the browser's file chooser; null when the user closed it without a choice.
function chooseFile(doc: Document, accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = doc.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => done(null), { once: true });
    doc.body.appendChild(input);
    input.click();
  });
}


// The token the server wrote into the page.
export function pageToken(doc: Document = document): string {
  return doc.querySelector('meta[name="qaymora-token"]')?.getAttribute('content') ?? '';
}

// A page opened at the printed address carries the token in its address, where the browser's
// history would keep it: the address loses it (the server has set its cookie meanwhile).
export function forgetAddressToken(loc: Location = location, hist: History = history): void {
  const url = new URL(loc.href);
  if (!url.searchParams.has('token')) return;
  url.searchParams.delete('token');
  hist.replaceState(hist.state, '', `${url.pathname}${url.search}${url.hash}`);
}

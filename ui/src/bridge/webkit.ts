// The bridge of the desktop window: commands through WebKit's script message handler "qaymora"
// (JSON text in, JSON text out, so member order survives), events through the function the
// window evaluates, and the window's own requests through "qaymoraWindow".
import { type Answer, type Bridge, CommandError, EventHub, type EventHandler, settleAnswer } from './bridge';

interface Handler {
  postMessage(message: string): Promise<unknown>;
}

interface WebKitHost {
  webkit?: { messageHandlers?: Record<string, Handler | undefined> };
  __qaymoraEvent?: (name: string, data: string) => void;
}

// True when the page runs inside the desktop window.
export function insideDesktopWindow(host: unknown = globalThis): boolean {
  return typeof (host as WebKitHost).webkit?.messageHandlers?.qaymora?.postMessage === 'function';
}

export class WebKitBridge implements Bridge {
  readonly saveMode = 'dialog' as const;
  private hub = new EventHub();

  constructor(private host: WebKitHost = globalThis as WebKitHost) {
    host.__qaymoraEvent = (name, text) => {
      let data: unknown = text;
      try {
        data = JSON.parse(text);
      } catch {
        // A payload that is not JSON is handed over as its text.
      }
      this.hub.emit(name, data);
    };
  }

  private handler(name: string): Handler {
    const handler = this.host.webkit?.messageHandlers?.[name];
    if (!handler) throw new Error(`the window has no ${name} handler`);
    return handler;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    let answer: Answer;
    try {
      const text = await this.handler('qaymora').postMessage(JSON.stringify({ command, args }));
      answer = JSON.parse(String(text)) as Answer;
    } catch (error) {
      throw new CommandError(command, error instanceof Error ? error.message : String(error));
    }
    return settleAnswer(command, answer);
  }

  onEvent(name: string, handler: EventHandler): () => void {
    return this.hub.on(name, handler);
  }

  closeWindow(): void {
    void this.handler('qaymoraWindow').postMessage('close');
  }
}

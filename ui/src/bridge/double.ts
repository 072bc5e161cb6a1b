// A bridge for tests: each command answers from a handler, events are emitted by hand, and every
// call is recorded.
import { type Bridge, CommandError, EventHub, type EventHandler, type SaveMode } from './bridge';

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class TestBridge implements Bridge {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private hub = new EventHub();
  // Set by a test to act as a window of its own.
  closeWindow?: () => void;

  constructor(
    private handlers: Record<string, Handler> = {},
    readonly saveMode: SaveMode = 'download',
  ) {}

  handle(command: string, handler: Handler): void {
    this.handlers[command] = handler;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers[command];
    if (!handler) throw new CommandError(command, `no handler for ${command}`, true);
    try {
      return await handler(args);
    } catch (error) {
      if (error instanceof CommandError) throw error;
      throw new CommandError(command, error instanceof Error ? error.message : String(error));
    }
  }

  onEvent(name: string, handler: EventHandler): () => void {
    return this.hub.on(name, handler);
  }

  emit(name: string, data: unknown): void {
    this.hub.emit(name, data);
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }
}

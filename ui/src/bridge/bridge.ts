// The one way the screens reach the core: invoke(command, args) and onEvent(name, handler).
// Which transport sits behind them (HTTP for `qaymora serve`, the desktop window's message
// handler, a double in tests) is chosen once at start-up with setBridge.
import { type MessageId, t } from '../i18n/catalogue';
import { errorText as codeText } from '../i18n/errors';
import type { Language } from '../i18n/language';

export type EventHandler = (data: unknown) => void;

// How a finished export reaches the user: a browser download, or the desktop's save dialog.
export type SaveMode = 'download' | 'dialog';

export interface Bridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  onEvent(name: string, handler: EventHandler): () => void;
  readonly saveMode: SaveMode;
  // Where a page cannot open a native dialog (a browser), the transport lets the user choose a
  // bundle itself and hands the core a private copy: the path the file commands read.
  pickBundle?(): Promise<PickedBundle | null>;
  // Present when the screens run in a window of their own (the desktop): destroys it. Such a
  // window also sends the event "close-requested" instead of closing by itself.
  closeWindow?(): void;
}

// A bundle chosen for a restore: the path the core reads it from.
export interface PickedBundle {
  path: string;
}

// A failure reason as the core sends it: one text for both languages, or a pair.
export type Reason = string | { ar: string; en: string };

// A failure as a code and its values, which the screens word in their own language.
export interface CodedFailure {
  code: string;
  params: Record<string, string>;
}

// A command that failed (or that the bridge refused). The screens never show the command's
// name: they show what could not be done and what to do next (failureOf).
export class CommandError extends Error {
  constructor(
    readonly command: string,
    readonly reason: Reason,
    readonly refused = false,
    // The failure's code and values, when the core gave them.
    readonly code: string | null = null,
    readonly params: Record<string, string> = {},
    readonly cause: CodedFailure | null = null,
  ) {
    super(`${command}: ${typeof reason === 'string' ? reason : reason.en}`);
    this.name = 'CommandError';
  }

  text(language: Language): string {
    return errorText(this, language);
  }
}

// What each command's failure means to the person who asked for it.
const FAILURES: Record<string, MessageId> = {
  check_update: 'commonFailUpdateCheck',
  install_update: 'commonFailUpdateInstall',
  run_audit: 'commonFailAuditRun',
  cancel_audit: 'commonFailAuditCancel',
  save_audit_record: 'commonFailAuditSave',
  list_audits_page: 'commonFailHistoryRead',
  list_audits_by_domain: 'commonFailHistoryRead',
  get_audit_record: 'commonFailHistoryOpen',
  validate_stored_result: 'commonFailHistoryOpen',
  open_audit_result: 'commonFailHistoryOpen',
  delete_audit_record: 'commonFailHistoryDelete',
  compare_results: 'commonFailCompare',
  compare_audits: 'commonFailCompare',
  build_trend: 'commonFailCompare',
  save_auto_backup: 'commonFailBackupWrite',
  export_all: 'commonFailBackupWrite',
  pick_bundle_file: 'commonFailBundleRead',
  preview_import_file: 'commonFailBundleRead',
  upload_bundle: 'commonFailBundleRead',
  import_all_file: 'commonFailBundleRestore',
  render_report: 'commonFailReport',
  save_text_report: 'commonFailReport',
  finding_markdown: 'commonFailReport',
  open_external: 'commonFailOpenLink',
  open_help: 'commonFailOpenLink',
  fetch_channel: 'commonFailChannel',
  read_channel_cache: 'commonFailChannel',
  get_setting_value: 'commonFailSettingRead',
  set_setting_value: 'commonFailSettingSave',
  storage_info: 'commonFailStorage',
  app_info: 'commonFailAppInfo',
};

const ARABIC_LETTER = /[\u0600-\u06ff\u0750-\u077f\u08a0-\u08ff\ufb50-\ufdff\ufe70-\ufeff]/;

// Whether a raw text reads in the given language: Arabic when it carries Arabic letters,
// English when it carries none. A text in the other language is never shown.
export function readsIn(text: string, language: Language): boolean {
  return ARABIC_LETTER.test(text) === (language === 'ar');
}

export interface Failure {
  // The sentence in the screen's language: what failed and what to do next.
  text: string;
  // The core's own words, only when they are in the screen's language.
  detail: string | null;
}

// Anything thrown at a screen, as that screen says it.
export function failureOf(error: unknown, language: Language): Failure {
  let id: MessageId = 'commonFailGeneric';
  let raw = '';
  if (error instanceof CommandError) {
    id = FAILURES[error.command] ?? 'commonFailGeneric';
    // A failure with a code is worded from the catalogue, in the screen's language.
    const worded = error.code === null ? null : codeText(error.code, error.params, language, error.cause);
    if (worded !== null) return { text: t(language, id), detail: worded.trim() || null };
    raw = typeof error.reason === 'string' ? error.reason : error.reason[language];
  } else if (error instanceof Error) {
    raw = error.message;
  } else if (error !== undefined && error !== null) {
    raw = String(error);
  }
  raw = raw.trim();
  return { text: t(language, id), detail: raw && readsIn(raw, language) ? raw : null };
}

// The failure as one line: the sentence, then the core's words when they are in the language.
export function errorText(error: unknown, language: Language): string {
  const { text, detail } = failureOf(error, language);
  return detail ? `${text} (${detail})` : text;
}

// Subscribers of one event name, shared by every transport that delivers events.
export class EventHub {
  private handlers = new Map<string, Set<EventHandler>>();

  on(name: string, handler: EventHandler): () => void {
    let set = this.handlers.get(name);
    if (!set) {
      set = new Set();
      this.handlers.set(name, set);
    }
    set.add(handler);
    return () => {
      set!.delete(handler);
    };
  }

  has(name: string): boolean {
    return (this.handlers.get(name)?.size ?? 0) > 0;
  }

  emit(name: string, data: unknown): void {
    for (const handler of [...(this.handlers.get(name) ?? [])]) handler(data);
  }
}

let current: Bridge | null = null;

export function setBridge(bridge: Bridge): void {
  current = bridge;
}

export function bridge(): Bridge {
  if (!current) throw new Error('No command bridge was set up');
  return current;
}

export function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return bridge().invoke(command, args);
}

export function onEvent(name: string, handler: EventHandler): () => void {
  return bridge().onEvent(name, handler);
}

// Lets the user choose a bundle file: the transport's own way when it has one, else the core's
// dialog. Null when the user cancelled.
export async function pickBundleFile(): Promise<PickedBundle | null> {
  const current = bridge();
  if (current.pickBundle) return current.pickBundle();
  const picked = (await current.invoke('pick_bundle_file', {})) as { path?: unknown } | null;
  if (picked === null || picked === undefined) return null;
  if (typeof picked.path !== 'string') {
    throw new CommandError('pick_bundle_file', 'answer without a path');
  }
  return { path: picked.path };
}

// The envelope every transport's answer comes in.
export interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
  refused?: boolean;
  code?: unknown;
  params?: unknown;
  cause?: unknown;
}

// An answer's value, or the command error it carries (a reason is one text or a pair).
export function settleAnswer(command: string, answer: Answer): unknown {
  if (answer.ok) return answer.value ?? null;
  const reason = answer.error;
  throw new CommandError(
    command,
    typeof reason === 'string' || isPair(reason) ? reason : JSON.stringify(reason),
    answer.refused === true,
    typeof answer.code === 'string' ? answer.code : null,
    stringParams(answer.params),
    codedFailure(answer.cause),
  );
}

function codedFailure(value: unknown): CodedFailure | null {
  if (typeof value !== 'object' || value === null) return null;
  const { code, params } = value as { code?: unknown; params?: unknown };
  return typeof code === 'string' ? { code, params: stringParams(params) } : null;
}

function stringParams(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (typeof value !== 'object' || value === null) return out;
  for (const [name, v] of Object.entries(value)) if (typeof v === 'string') out[name] = v;
  return out;
}

function isPair(value: unknown): value is { ar: string; en: string } {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { ar?: unknown }).ar === 'string' &&
    typeof (value as { en?: unknown }).en === 'string'
  );
}

import { describe, expect, it } from 'vitest';
import { CommandError } from '../src/bridge/bridge';
import { WebKitBridge, insideDesktopWindow } from '../src/bridge/webkit';

// A stand-in for the window: records what the page posts and answers from a script.
function fakeHost(answer: (message: string) => unknown) {
  const posted: { handler: string; message: string }[] = [];
  const handler = (name: string) => ({
    postMessage: async (message: string) => {
      posted.push({ handler: name, message });
      return answer(message);
    },
  });
  const host: Record<string, unknown> = {
    webkit: {
      messageHandlers: { qaymora: handler('qaymora'), qaymoraWindow: handler('qaymoraWindow') },
    },
  };
  return { host, posted };
}

describe('the desktop window bridge', () => {
  it('is chosen only where the window registered its handler', () => {
    expect(insideDesktopWindow(fakeHost(() => '').host)).toBe(true);
    expect(insideDesktopWindow({})).toBe(false);
    expect(insideDesktopWindow({ webkit: { messageHandlers: {} } })).toBe(false);
  });

  it('sends the call as JSON text and answers the value, member order kept', async () => {
    const { host, posted } = fakeHost(() => '{"ok":true,"value":{"z":1,"a":2}}');
    const bridge = new WebKitBridge(host);
    const value = await bridge.invoke('app_info', { b: 1, a: [2] });
    expect(posted).toEqual([
      { handler: 'qaymora', message: '{"command":"app_info","args":{"b":1,"a":[2]}}' },
    ]);
    expect(Object.keys(value as object)).toEqual(['z', 'a']);
    expect(bridge.saveMode).toBe('dialog');
  });

  it('turns a failure into the command error text of both languages', async () => {
    const { host } = fakeHost(() => '{"ok":false,"error":"الرابط فارغ","refused":false}');
    const error = (await new WebKitBridge(host)
      .invoke('open_external', { url: '' })
      .catch((e: unknown) => e)) as CommandError;
    expect(error).toBeInstanceOf(CommandError);
    expect(error.command).toBe('open_external');
    expect(error.reason).toBe('الرابط فارغ');
    expect(error.text('ar')).toBe('تعذّر فتح الصفحة في متصفّحك. افتح المتصفّح ثم أعد المحاولة. (الرابط فارغ)');
    expect(error.text('en')).toBe('The page could not be opened in your browser. Open your browser and try again.');
    expect(error.refused).toBe(false);
  });

  it('marks a refusal of the bridge and wraps a broken channel as a command error', async () => {
    const refused = fakeHost(() => '{"ok":false,"error":"unknown command: nope","refused":true}');
    const error = (await new WebKitBridge(refused.host)
      .invoke('nope', {})
      .catch((e: unknown) => e)) as CommandError;
    expect(error.refused).toBe(true);
    const broken = fakeHost(() => {
      throw new Error('the page is going away');
    });
    const lost = (await new WebKitBridge(broken.host)
      .invoke('app_info', {})
      .catch((e: unknown) => e)) as CommandError;
    expect(lost).toBeInstanceOf(CommandError);
    expect(lost.command).toBe('app_info');
    expect(lost.text('en')).toBe("The program details could not be read. Restart the program. (the page is going away)");
  });

  it('delivers the events the window evaluates, parsed, to their subscribers only', () => {
    const { host } = fakeHost(() => '');
    const bridge = new WebKitBridge(host);
    const progress: unknown[] = [];
    const stop = bridge.onEvent('audit-progress', (data) => progress.push(data));
    const dispatch = host.__qaymoraEvent as (name: string, data: string) => void;
    dispatch('audit-progress', '{"stage":"pages","done":3}');
    dispatch('other', '{"x":1}');
    dispatch('audit-progress', 'not json');
    stop();
    dispatch('audit-progress', '{"stage":"links"}');
    expect(progress).toEqual([{ stage: 'pages', done: 3 }, 'not json']);
  });

  it('asks the window to close through its own handler', () => {
    const { host, posted } = fakeHost(() => true);
    new WebKitBridge(host).closeWindow();
    expect(posted).toEqual([{ handler: 'qaymoraWindow', message: 'close' }]);
  });
});

import { useEffect, useState } from 'preact/hooks';
import { ChannelWindow } from '../channels/ChannelWindow';
import { channelOpen, coreChannels } from '../channels/channelStore';
import { UpdateWindow } from '../update/UpdateWindow';
import { startUpdateChecks, updateOpen } from '../update/updateStore';
import { direction } from '../i18n/language';
import { useLanguage } from '../i18n/useText';
import { About } from './About';
import { windowTitle } from './appInfo';
import { bridge } from '../bridge/bridge';
import { CloseDialog } from './CloseDialog';
import { aboutOpen, closeOpen, currentScreen, navigate } from './navigation';
import { NoticeArea } from './NoticeArea';
import { SCREENS } from './screens';
import { Splash } from './Splash';
import { useStore } from './store';
import { TopBar } from './TopBar';

export function App() {
  const lang = useLanguage();
  const screen = useStore(currentScreen);
  const about = useStore(aboutOpen);
  const closing = useStore(closeOpen);
  const [splash, setSplash] = useState(true);
  const channel = useStore(channelOpen);
  const update = useStore(updateOpen);

  // One silent check per launch, then re-checks on focus and on coming back online.
  useEffect(() => startUpdateChecks(), []);

  useEffect(() => {
    const root = document.documentElement;
    root.lang = lang;
    root.dir = direction(lang);
    document.title = windowTitle(lang);
  }, [lang]);

  // A window of its own asks before it closes; a second request leaves the one dialog.
  useEffect(() => {
    const host = bridge();
    if (!host.closeWindow) return;
    return host.onEvent('close-requested', () => {
      aboutOpen.set(false);
      closeOpen.set(true);
    });
  }, []);

  const endSplash = () => {
    setSplash(false);
    navigate('audit');
    // The keyboard starts where the work starts: the address field.
    requestAnimationFrame(() => document.getElementById('audit-url')?.focus());
  };

  return (
    <>
      {splash && <Splash onDone={endSplash} />}
      <div class="app" inert={splash} aria-hidden={splash ? 'true' : undefined}>
        <TopBar />
        <main class="main" id="main">
          {SCREENS.map((s) => {
            const shown = screen === s.id;
            if (!shown && !s.keepMounted) return null;
            return (
              <section key={s.id} class="screen" data-screen={s.id} hidden={!shown}>
                <s.view />
              </section>
            );
          })}
        </main>
        <NoticeArea />
      </div>
      {about && <About />}
      {channel && (
        <ChannelWindow
          key={channel}
          name={channel}
          platform={coreChannels}
          onClose={() => channelOpen.set(null)}
        />
      )}
      {update && <UpdateWindow />}
      {closing && <CloseDialog />}
    </>
  );
}

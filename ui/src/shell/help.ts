// Help pages open in the system browser through the core; one request at a time.
import { errorText, invoke } from '../bridge/bridge';
import { t } from '../i18n/catalogue';
import type { Language } from '../i18n/language';
import { notices } from './notices';
import { Store } from './store';

export type HelpPage = 'index' | 'audit' | 'pillars' | 'report' | 'settings';
export interface HelpTarget {
  page: HelpPage;
  section?: string;
}

export const helpBusy = new Store(false);

export async function openHelp(target: HelpTarget, lang: Language): Promise<void> {
  if (helpBusy.get()) return;
  helpBusy.set(true);
  try {
    const address = String(
      await invoke('open_help', { page: target.page, section: target.section ?? '', lang }),
    );
    notices.show('help', 'good', {
      title: (l) => t(l, 'helpOpened'),
      detail: () => address,
      detailIsCode: true,
    });
  } catch (error) {
    notices.show('help', 'bad', {
      title: (l) => t(l, 'helpFailed'),
      detail: (l) => errorText(error, l),
    });
  } finally {
    helpBusy.set(false);
  }
}

import { type MessageId, t } from './catalogue';
import { type Language, languageStore } from './language';
import { useStore } from '../shell/store';

export function useLanguage(): Language {
  return useStore(languageStore);
}

// The current language and its message lookup.
export function useText(): { lang: Language; t: (id: MessageId) => string } {
  const lang = useLanguage();
  return { lang, t: (id: MessageId) => t(lang, id) };
}

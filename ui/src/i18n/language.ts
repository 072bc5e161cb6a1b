// The interface language: Arabic at every launch, never saved.
import { Store } from '../shell/store';

export type Language = 'ar' | 'en';

export interface Localized {
  ar: string;
  en: string;
}

export const languageStore = new Store<Language>('ar');

export function otherLanguage(language: Language): Language {
  return language === 'ar' ? 'en' : 'ar';
}

export function switchLanguage(): void {
  languageStore.set(otherLanguage(languageStore.get()));
}

// An engine text in the given language.
export function pick(text: Localized | null | undefined, language: Language): string {
  return text ? text[language] : '';
}

export function direction(language: Language): 'rtl' | 'ltr' {
  return language === 'ar' ? 'rtl' : 'ltr';
}

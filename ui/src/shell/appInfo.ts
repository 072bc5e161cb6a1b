// The application's names and version as the core reports them, read once at start.
import { invoke } from '../bridge/bridge';
import type { Language } from '../i18n/language';
import { Store } from './store';

export const PRODUCT_NAME = { ar: 'قيمورة برو 2027', en: 'Qaymora Pro 2027' };
export const MAKER_NAME = { ar: 'تارنكس سوفت', en: 'Tarnix Soft' };
export const FALLBACK_VERSION = '1.4.0';
// The maker's product page, unless the core names another one.
export const PRODUCT_PAGE = 'https://qaymora.tarnixsoft.example/';

export interface AppInfo {
  version: string;
  engineVersion: string | null;
  productPage: string;
}

export const appInfo = new Store<AppInfo>({
  version: FALLBACK_VERSION,
  engineVersion: null,
  productPage: PRODUCT_PAGE,
});

export async function readAppInfo(): Promise<void> {
  try {
    const info = (await invoke('app_info', {})) as Record<string, unknown>;
    appInfo.set({
      version: typeof info.version === 'string' && info.version ? info.version : FALLBACK_VERSION,
      engineVersion: typeof info.engineVersion === 'string' ? info.engineVersion : null,
      productPage:
        typeof info.productPage === 'string' && info.productPage ? info.productPage : PRODUCT_PAGE,
    });
  } catch {
    // The version shown stays the fallback one.
  }
}

// The window and document title: the display name, then the maker's Latin name.
export function windowTitle(language: Language): string {
  return `${PRODUCT_NAME[language]} — ${MAKER_NAME.en}`;
}

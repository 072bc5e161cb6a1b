// The screens of the window, in navigation order. Adding a screen is one entry here.
import type { ComponentType } from 'preact';
import { GitCompareArrows, History, ScanSearch, Settings } from 'lucide-preact';
import type { LucideProps } from 'lucide-preact';
import { AuditScreen } from '../audit/AuditScreen';
import { CompareScreen } from '../compare/CompareScreen';
import { HistoryScreen } from '../history/HistoryScreen';
import type { MessageId } from '../i18n/catalogue';
import { SettingsScreen } from '../settings/SettingsScreen';
import type { HelpTarget } from './help';
import type { ScreenId } from './navigation';

export interface ScreenDef {
  id: ScreenId;
  label: MessageId;
  icon: ComponentType<LucideProps>;
  help: HelpTarget;
  // Kept mounted (only hidden) when another screen is shown, so its work survives.
  keepMounted: boolean;
  view: ComponentType;
}

export const SCREENS: ScreenDef[] = [
  { id: 'audit', label: 'navAudit', icon: ScanSearch, help: { page: 'audit' }, keepMounted: true, view: AuditScreen },
  { id: 'compare', label: 'navCompare', icon: GitCompareArrows, help: { page: 'report', section: 'compare' }, keepMounted: false, view: CompareScreen },
  { id: 'history', label: 'navHistory', icon: History, help: { page: 'report', section: 'history' }, keepMounted: false, view: HistoryScreen },
  { id: 'settings', label: 'navSettings', icon: Settings, help: { page: 'settings' }, keepMounted: false, view: SettingsScreen },
];

export function helpTargetFor(screen: ScreenId | null): HelpTarget {
  return SCREENS.find((s) => s.id === screen)?.help ?? { page: 'index' };
}

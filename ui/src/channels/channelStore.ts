// Which channel window is open, and the platform its sessions use.
import { invoke } from '../bridge/bridge';
import { Store } from '../shell/store';
import type { CachedAnswer, ChannelName, ChannelPlatform, LiveAnswer } from './channelSession';

export const channelOpen = new Store<ChannelName | null>(null);

export const coreChannels: ChannelPlatform = {
  readCache: async (name) => (await invoke('read_channel_cache', { name })) as CachedAnswer | null,
  fetchLive: async (name) => (await invoke('fetch_channel', { name })) as LiveAnswer,
};

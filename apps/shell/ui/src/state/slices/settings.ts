import { saveStore, setBlockTrackers } from '../../shell/commands';
import { objectOrNull } from '../named-stores';
import type { SliceContext } from './slice-context';

export interface BrowserSettings {
  theme: string;
  searchEngine: string;
  ecosystemLive: boolean;
  aiLiteMode: boolean;
  socialBridgeEnabled: boolean;
  blockTrackers: boolean;
  homepage: 'ai-search' | 'classic' | 'blank';
}

export const DEFAULT_SETTINGS: BrowserSettings = {
  theme: 'dark',
  searchEngine: 'google',
  ecosystemLive: true,
  aiLiteMode: true,
  socialBridgeEnabled: false,
  blockTrackers: true,
  homepage: 'ai-search',
};

export function settingsFromStored(stored: unknown): BrowserSettings {
  const record = objectOrNull(stored);
  if (record === null) return { ...DEFAULT_SETTINGS };
  const settings = { ...DEFAULT_SETTINGS, ...(record as Partial<BrowserSettings>) };
  if (!('searchEngine' in record) && 'defaultSearch' in record) settings.searchEngine = 'google';
  return settings;
}

export interface SettingsSlice {
  settings: BrowserSettings;
  updateSettings(partial: Partial<BrowserSettings>): Promise<void>;
}

export function createSettingsSlice({ set, get }: SliceContext): SettingsSlice {
  return {
    settings: { ...DEFAULT_SETTINGS },

    async updateSettings(partial) {
      const settings = { ...get().settings, ...partial };
      await saveStore('settings', settings);
      set({ settings });
      if (typeof partial.blockTrackers === 'boolean') await setBlockTrackers(partial.blockTrackers);
      get().showStatus('Settings saved', 2000);
    },
  };
}

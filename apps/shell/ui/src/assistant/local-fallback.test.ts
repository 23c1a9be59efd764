import { describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { guestNotice, localFallbackResult, replay, suggestionTarget } from './local-fallback';

const config: DeploymentConfig = {
  ecosystemDomain: 'x',
  values: { USER_KESTRUM_REGISTER_URL: 'https://k.example/register', PAY_URL: 'https://k.example/credits' },
};

describe('local fallback intent', () => {
  it.each([
    ['German build word', 'Webseite bauen', 'build', 'tamberlyx://code', 0.92],
    ['deploy', 'deploy my app', 'build', 'tamberlyx://code', 0.92],
    ['social', 'LinkedIn post about cats', 'social', 'tamberlyx://maestrel', 0.92],
    ['build wins over social', 'build a social post', 'build', 'tamberlyx://code', 0.92],
    ['plain search', 'weather today', 'search', null, 1],
  ])('%s', (_name, query, category, route, confidence) => {
    expect(localFallbackResult(query).detectedIntent).toEqual({ category, actionRoute: route, confidence });
  });

  it('a search suggests a web search for the query itself', () => {
    expect(localFallbackResult('weather').ecosystemSuggestions).toEqual(["Web-Suche nach 'weather'", 'Zusammenfassung via Local AI anfordern']);
  });
});

describe('replay', () => {
  it('sends meta first, then each character after an 8 ms pause, then done', async () => {
    const events: string[] = [];
    const wait = vi.fn(async (ms: number) => {
      events.push(`pause ${ms}`);
    });
    await replay({ ...localFallbackResult('q'), streamedText: 'ab' }, 'id', {
      meta: (m) => events.push(`meta ${m.detectedIntent.category} ${m.ecosystemSuggestions.length}`),
      chunk: (c) => events.push(`chunk ${c}`),
      done: () => events.push('done'),
    }, wait);
    expect(events).toEqual(['meta search 2', 'pause 8', 'chunk a', 'pause 8', 'chunk b', 'done']);
  });

  it('the guest notice names the registration and credits pages', () => {
    expect(guestNotice(config)).toBe(
      'No AI search was executed. Sign in and confirm the current cloud cost preview to continue.\n\n' +
        '[Guest mode — browse free. Create a free User Kestrum account (https://k.example/register), load QK credits (https://k.example/credits), and pay per use for cloud AI.]',
    );
  });
});

describe('suggestion clicks', () => {
  it.each([
    ['fablon', 'Neues Fablon Projekt initialisieren', 'build', { kind: 'custom', address: 'tamberlyx://fablon' }],
    ['devtools', 'F12 DevTools drawer öffnen', 'build', { kind: 'custom', address: 'tamberlyx://code' }],
    ['autopilot', 'Autopilot Warteschlange einsehen', 'social', { kind: 'custom', address: 'tamberlyx://maestrel/content-board' }],
    ['social bridge', 'Social Bridge Wizard starten', 'social', { kind: 'custom', address: 'tamberlyx://social/connect' }],
    ['linkedin', 'LinkedIn Post-Entwurf generieren', 'social', { kind: 'custom', address: 'tamberlyx://maestrel/content-board' }],
    ['web search on a search', "Web-Suche nach 'x y'", 'search', { kind: 'web', address: "https://www.google.com/search?q=Web-Suche%20nach%20'x%20y'" }],
    ['web search on another intent', "Web-Suche nach 'x'", 'build', { kind: 'search', query: "Web-Suche nach 'x'" }],
    ['unmatched', 'Top up wallet: https://k.example/credits', 'search', { kind: 'search', query: 'Top up wallet: https://k.example/credits' }],
  ])('%s', (_name, text, intent, expected) => {
    expect(suggestionTarget(text, intent)).toEqual(expected);
  });
});

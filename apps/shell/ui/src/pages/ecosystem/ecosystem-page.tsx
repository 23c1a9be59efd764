import { useEffect, useState } from 'preact/hooks';
import { SITE_FRAME_SANDBOX } from '../frame-sandbox';
import { isShell } from '../../shell/bridge';
import { useSelect, useStores } from '../../state/stores-context';
import type { Tab } from '../../state/tab';
import { type EcosystemStatus, chooseEcosystemTarget, destinationOf, ecosystemBadges, ecosystemHeading, isLiveMode } from './ecosystem-model';

export function EcosystemPage({ tab }: { tab: Tab }) {
  const { chrome } = useStores();
  const live = useSelect(chrome, (s) => isLiveMode(s.settings.ecosystemLive, s.identity?.loggedIn === true));
  const key = tab.ecosystemKey ?? '';
  const destination = destinationOf(key);
  const [status, setStatus] = useState<EcosystemStatus>('loading');
  const [target, setTarget] = useState('');

  useEffect(() => {
    let left = false;
    setStatus('loading');
    chooseEcosystemTarget({ key, url: tab.url, live, accessToken: () => chrome.getState().accessToken() })
      .then((address) => {
        if (left) return;
        setTarget(address);
        setStatus('ready');
      })
      .catch((reason: unknown) => {
        if (left) return;
        console.warn(`[ecosystem] could not choose the address of ${key}:`, reason);
        setTarget(destinationOf(key)?.address ?? '');
        setStatus('error');
      });
    return () => {
      left = true;
    };
  }, [chrome, live, key, tab.url]);

  const inShell = isShell();
  return (
    <section class="ecosystem" aria-label={tab.title} data-status={status}>
      <header class="ecosystem__bar">
        <span class="ecosystem__name">{ecosystemHeading(key, tab.section)}</span>
        <span class="ecosystem__address">{target}</span>
        <span class="ecosystem__badges">
          {ecosystemBadges(status, live, inShell).map((badge) => (
            <span key={badge} class="badge">
              {badge}
            </span>
          ))}
        </span>
      </header>
      {inShell ? (
        <div class="ecosystem__native" />
      ) : status === 'ready' ? (
        <iframe class="pane-frame" src={target} sandbox={SITE_FRAME_SANDBOX} title={`${key} — ${tab.tamberlyxUri ?? tab.address}`} />
      ) : (
        <div class="ecosystem__waiting">
          <p>Loading {key}…</p>
          <p class="ecosystem__description">{destination?.description}</p>
        </div>
      )}
    </section>
  );
}

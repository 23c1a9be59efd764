import { useState } from 'preact/hooks';
import { createBridgeDraft } from '../../services/maestrel-bridge';
import { appendAudit } from '../../state/named-stores';
import { useSelect, useStores } from '../../state/stores-context';
import { SOCIAL_PLATFORMS, bridgeAlert, queueSocialPost } from './social-model';

function QueuePostForm() {
  const { chrome } = useStores();
  const [platform, setPlatform] = useState<string>(SOCIAL_PLATFORMS[0]);
  const [caption, setCaption] = useState('');
  const [sending, setSending] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  const queue = async () => {
    setSending(true);
    try {
      const outcome = await queueSocialPost(platform, caption, {
        accessToken: () => chrome.getState().accessToken(),
        createDraft: (body, token) => createBridgeDraft(body, token),
        appendAudit: (action, detail) => appendAudit(action, detail),
      });
      setMessage(outcome.message);
      if (outcome.queued) setCaption('');
    } catch (reason) {
      setMessage(reason instanceof Error && reason.message !== '' ? reason.message : 'Queue failed');
    } finally {
      setSending(false);
    }
  };

  return (
    <section class="social__form" aria-label="Queue post">
      <h2>Queue post</h2>
      <label class="panel-field">
        Platform
        <select value={platform} onChange={(event) => setPlatform(event.currentTarget.value)}>
          {SOCIAL_PLATFORMS.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
      </label>
      <label class="panel-field">
        Caption
        <textarea rows={4} placeholder="Write your post…" value={caption} onInput={(event) => setCaption(event.currentTarget.value)} />
      </label>
      <button type="button" class="page-button page-button--primary social__queue" disabled={sending} onClick={() => void queue()}>
        {sending ? 'Queuing…' : 'Queue for Autopilot approval'}
      </button>
      {message !== null && (
        <p class="social__message" role="status">
          {message}
        </p>
      )}
    </section>
  );
}

/** Social-network sessions in browser tabs and posts queued for approval on the Maestrel board. */
export function SocialPage({ section }: { section: string }) {
  const { chrome } = useStores();
  const signedIn = useSelect(chrome, (s) => s.identity?.loggedIn === true);
  const bridgeEnabled = useSelect(chrome, (s) => s.settings.socialBridgeEnabled);
  // Which platforms the user marked ready; only for this page, never stored.
  const [marked, setMarked] = useState<ReadonlySet<string>>(new Set());
  const usable = signedIn && bridgeEnabled;
  const alert = bridgeAlert(signedIn, bridgeEnabled);

  const toggle = (platform: string) => {
    setMarked((m) => {
      const next = new Set(m);
      if (!next.delete(platform)) next.add(platform);
      return next;
    });
    appendAudit('social.connect', `Platform ${platform} session bridge configured`).catch((reason: unknown) => console.warn('[social] audit entry not written:', reason));
  };

  return (
    <section class="social" aria-label="Social">
      {section === 'queue' ? (
        <header>
          <h1>Autopilot queue</h1>
          <p class="social__intro">Open the Autopilot panel on the right toolbar →</p>
        </header>
      ) : (
        <header>
          <h1>Social Session Bridge</h1>
          <p class="social__intro">Log into platforms in browser tabs. Maestrel Content Board posts with your approval — cookies stay local until CDP execute (Phase 3).</p>
          {alert !== null && (
            <p class="social__alert" role="alert">
              {alert}
            </p>
          )}
        </header>
      )}
      <div class="social__platforms">
        {SOCIAL_PLATFORMS.map((platform) => (
          <button key={platform} type="button" class="social__platform" data-platform={platform} disabled={!usable} aria-pressed={marked.has(platform)} onClick={() => toggle(platform)}>
            <strong>{platform}</strong>
            <span>{marked.has(platform) ? 'Ready' : 'Connect'}</span>
          </button>
        ))}
      </div>
      {usable && <QueuePostForm />}
      <p class="social__footer">Phase 3: open platform login tab → Approve in Autopilot → browser posts via CDP.</p>
    </section>
  );
}

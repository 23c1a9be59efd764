import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { ecosystemDestinations } from '../config/deployment';
import { type BridgeLists, LOAD_FALLBACK, APPROVAL_TEXTS, approveDraft, awaitsApproval, errorText, loadBridgeLists } from '../maestrel/bridge-panel-model';
import { SOURCE_LABEL, type SocialDraft } from '../maestrel/drafts';
import { listBridgeDrafts, readAutopilotQueue, setBridgeDraftStatus } from '../services/maestrel-bridge';
import { openSocialConsole } from '../shell/commands';
import { appendAudit, readList } from '../state/named-stores';
import { useStores } from '../state/stores-context';

const SUB_TABS = ['social', 'content', 'audit'] as const;
type SubTab = (typeof SUB_TABS)[number];

const EMPTY: BridgeLists = { social: [], content: [], audit: [], connected: false };

function SocialList({ lists, loading, approving, approve }: { lists: BridgeLists; loading: boolean; approving: string | null; approve(draft: SocialDraft): void }) {
  if (lists.social.length === 0) return loading ? null : <p class="maestrel__empty">No social drafts in this queue.</p>;
  return (
    <ul class="maestrel__list">
      {lists.social.map((draft) => (
        <li key={draft.id} class="maestrel__item" data-draft-id={draft.id}>
          <div class="maestrel__item-head">
            <strong class="maestrel__platform">{draft.platform}</strong>
            <span class={`maestrel__status maestrel__status--${draft.status}`}>{draft.status}</span>
            <span class="maestrel__source">{SOURCE_LABEL[draft.source]}</span>
          </div>
          <p class="maestrel__content">{draft.content}</p>
          {lists.connected && awaitsApproval(draft) && (
            <button type="button" class="side-panel__button maestrel__approve" disabled={approving !== null} onClick={() => approve(draft)}>
              {approving === draft.id ? 'Approving…' : 'Approve draft'}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

function ContentList({ lists }: { lists: BridgeLists }) {
  if (lists.content.length === 0) return <p class="maestrel__empty">No content drafts in this queue.</p>;
  return (
    <ul class="maestrel__list">
      {lists.content.map((draft, index) => (
        <li key={`${draft.id}-${index}`} class="maestrel__item">
          <strong class="maestrel__title">{draft.title}</strong>
          <p class="maestrel__content">{draft.excerpt}</p>
          <div class="maestrel__item-head">
            <span class="maestrel__status">{draft.status}</span>
            <span class="maestrel__source">{SOURCE_LABEL[draft.source]}</span>
          </div>
        </li>
      ))}
    </ul>
  );
}

function AuditList({ lists }: { lists: BridgeLists }) {
  return (
    <ul class="maestrel__list">
      {lists.audit.map((entry, index) => (
        // Entries made in the same millisecond share an id.
        <li key={`${entry.id}-${index}`} class="maestrel__item maestrel__audit">
          <time class="maestrel__time">{new Date(entry.timestamp).toLocaleString()}</time>
          <strong class="maestrel__action">{entry.action}</strong>
          <span class="maestrel__detail">{entry.detail}</span>
        </li>
      ))}
    </ul>
  );
}

/** The Maestrel content board and autopilot queue, with approval of pending social drafts. */
export function MaestrelPanel() {
  const { chrome } = useStores();
  const [lists, setLists] = useState<BridgeLists>(EMPTY);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [tab, setTab] = useState<SubTab>('social');
  const [approving, setApproving] = useState<string | null>(null);
  // Guards against a second approval in the same tick, before the disabled buttons re-render.
  const approvingNow = useRef(false);
  const loads = useRef(0);

  const accessToken = useCallback(() => chrome.getState().accessToken(), [chrome]);

  const load = useCallback(async () => {
    const run = ++loads.current;
    setLoading(true);
    // Cleared as the load starts, so a failure shown while it runs (the console refused) stays.
    setError(null);
    try {
      const next = await loadBridgeLists({
        accessToken: () => accessToken().catch(() => null),
        readQueue: (token) => readAutopilotQueue(token),
        listDrafts: (token) => listBridgeDrafts(token),
        readList: (name) => readList(name),
      });
      if (run !== loads.current) return;
      setLists(next);
    } catch (reason) {
      if (run !== loads.current) return;
      setLists(EMPTY);
      setError(errorText(reason, LOAD_FALLBACK));
    } finally {
      if (run === loads.current) setLoading(false);
    }
  }, [accessToken]);

  useEffect(() => {
    void load();
  }, [load]);

  const approve = async (draft: SocialDraft) => {
    if (approvingNow.current || !lists.connected) return;
    approvingNow.current = true;
    setApproving(draft.id);
    setError(null);
    try {
      const status = await approveDraft(draft, {
        accessToken,
        setStatus: (id, next, token) => setBridgeDraftStatus(id, next, token),
        appendAudit: (action, detail) => appendAudit(action, detail),
      });
      setLists((l) => ({ ...l, social: l.social.map((d) => (d.id === draft.id && d.source === draft.source ? { ...d, status } : d)) }));
      await load();
    } catch (reason) {
      setError(errorText(reason, APPROVAL_TEXTS.fallback));
    } finally {
      approvingNow.current = false;
      setApproving(null);
    }
  };

  const openConsole = () => {
    openSocialConsole().catch((reason: unknown) => setError(errorText(reason, String(reason))));
  };

  return (
    <section class="side-panel maestrel" aria-label="Maestrel">
      <header class="side-panel__head">
        <h2>Maestrel Bridge</h2>
      </header>
      <div class="side-panel__row">
        <button type="button" class="side-panel__button maestrel__board" onClick={() => void chrome.getState().navigateActive(ecosystemDestinations().maestrel.address)}>
          Open Content Board
        </button>
        <button type="button" class="side-panel__button maestrel__console" onClick={openConsole}>
          Open social automation
        </button>
      </div>
      <p class="side-panel__sub maestrel__connection">{lists.connected ? 'Connected to Maestrel' : 'Local drafts are not scheduled for publication.'}</p>
      <button type="button" class="side-panel__button maestrel__refresh" disabled={loading} onClick={() => void load()}>
        {loading ? 'Loading…' : 'Refresh'}
      </button>
      {error !== null && (
        <p class="side-panel__error maestrel__error" role="alert">
          {error}
        </p>
      )}
      <div class="maestrel__tabs" role="tablist">
        {SUB_TABS.map((name) => (
          <button key={name} type="button" role="tab" class="maestrel__tab" aria-selected={tab === name} onClick={() => setTab(name)}>
            {name}
          </button>
        ))}
      </div>
      <div role="tabpanel" class={`maestrel__panel maestrel__panel--${tab}`}>
        {tab === 'social' && <SocialList lists={lists} loading={loading} approving={approving} approve={(d) => void approve(d)} />}
        {tab === 'content' && <ContentList lists={lists} />}
        {tab === 'audit' && <AuditList lists={lists} />}
      </div>
    </section>
  );
}

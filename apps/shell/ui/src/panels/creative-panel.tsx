import { useRef, useState } from 'preact/hooks';
import {
  CREATIVE_DOWNLOAD_NAME,
  CREATIVE_FORMATS,
  CREATIVE_PRICE_TEXT,
  type CreativeFormat,
  type CreativeImage,
  generateCreativeImage,
} from '../creative/creative-flow';
import { requestCreativeImage } from '../services/creative-image';
import { readWallet } from '../services/wallet';
import { confirmCloudCost } from '../state/panel-store';
import { useStores } from '../state/stores-context';

/** Wallet-billed image generation from a creative brief, after the cost confirmation. */
export function CreativePanel() {
  const { chrome, panels } = useStores();
  const [brief, setBrief] = useState('');
  const [format, setFormat] = useState<CreativeFormat>(CREATIVE_FORMATS[0]);
  const [working, setWorking] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [image, setImage] = useState<CreativeImage | null>(null);
  const busy = useRef(false);

  const generate = async () => {
    if (busy.current || brief.trim() === '') return;
    busy.current = true;
    setWorking(true);
    try {
      const outcome = await generateCreativeImage(brief, format, {
        signedIn: chrome.getState().identity?.loggedIn === true,
        openSignIn: () => panels.getState().setLoginOpen(true),
        progress: (text) => {
          setStatus(text);
          setImage(null);
        },
        accessToken: () => chrome.getState().accessToken(),
        readWallet: (token) => readWallet(token),
        confirm: (request) => confirmCloudCost(panels, request),
        generate: (request, token) => requestCreativeImage(request, token),
        charged: () => chrome.getState().walletCharged(),
      });
      setStatus(outcome.status);
      setImage(outcome.image ?? null);
    } finally {
      busy.current = false;
      setWorking(false);
    }
  };

  return (
    <section class="side-panel creative" aria-label="Creative Studio">
      <header class="side-panel__head">
        <p class="creative__eyebrow">V2 Creative Agent</p>
        <div class="creative__title">
          <h2>Creative Studio</h2>
          <span class="creative__badge">Live</span>
        </div>
      </header>
      <p class="side-panel__sub">Turn a creative brief into a production image. Each generation requires confirmation and costs {CREATIVE_PRICE_TEXT} QK.</p>
      <label class="panel-field">
        Creative brief
        <textarea
          class="side-panel__input creative__brief"
          rows={6}
          placeholder="A cinematic product launch scene, neon teal and violet, clean premium composition…"
          value={brief}
          onInput={(event) => setBrief(event.currentTarget.value)}
        />
      </label>
      <label class="panel-field">
        Format
        <select class="creative__format" value={format.key} onChange={(event) => setFormat(CREATIVE_FORMATS.find((f) => f.key === event.currentTarget.value) ?? CREATIVE_FORMATS[0])}>
          {CREATIVE_FORMATS.map((f) => (
            <option key={f.key} value={f.key}>
              {f.label}
            </option>
          ))}
        </select>
      </label>
      <button type="button" class="side-panel__button side-panel__button--primary creative__generate" disabled={working || brief.trim() === ''} onClick={() => void generate()}>
        {working ? 'Generating…' : `Generate image · ${CREATIVE_PRICE_TEXT} QK`}
      </button>
      {status !== null && (
        <p class="side-panel__note creative__status" role="status">
          {status}
        </p>
      )}
      {image !== null && (
        <figure class="creative__result">
          <img class="creative__image" src={image.imageDataUrl} alt={brief} />
          {image.enhancedPrompt !== undefined && (
            <details class="creative__prompt">
              <summary>Enhanced prompt</summary>
              <p>{image.enhancedPrompt}</p>
            </details>
          )}
          <a class="side-panel__button creative__download" href={image.imageDataUrl} download={CREATIVE_DOWNLOAD_NAME}>
            Download image
          </a>
        </figure>
      )}
    </section>
  );
}

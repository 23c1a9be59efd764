import type {
  CaptionReadback,
  FacebookNextStage,
  MediaState,
  PageDiagnostic,
  PublicationGlobal,
  PublicationJob,
  PublicationPageRecord,
  PublisherExtra,
  PublisherResult,
  PublisherStep,
} from './publication-types';

/**
 * Drives one step of a publication inside the platform's own page. Its source text is sent into the
 * social tab and applied to the JSON of its arguments there, so everything it needs lives in its body.
 * The page record on the global object makes every operation safe to repeat.
 */
export async function publisher(
  operation: string,
  job: PublicationJob,
  extra: PublisherExtra,
  transport: boolean,
): Promise<PublisherResult> {
  const payload = job.payload;
  const platform = payload.platform;
  const settings = payload.settings ?? {};
  const media = Array.isArray(payload.media) ? payload.media[0] : undefined;
  const scope = globalThis as unknown as PublicationGlobal;
  const MAX_MEDIA = 52428800;

  const UPLOAD = ['Select from computer', 'Vom Computer auswählen', 'Vom Computer aus auswählen', 'Dateien auswählen'];
  const NEXT = ['Next', 'Weiter'];
  const SHARE = ['Share', 'Teilen'];
  const PUBLISH = ['Post', 'Posten', 'Veröffentlichen'];
  const FACEBOOK_FINAL = ['Share', 'Teilen', 'Share now', 'Jetzt teilen'];
  const FACEBOOK_DIALOG = [...NEXT, ...PUBLISH, ...FACEBOOK_FINAL];
  const FACEBOOK_REMOVE = ['Remove photo', 'Remove video', 'Foto entfernen', 'Video entfernen', 'Remove', 'Entfernen'];
  const TIKTOK_SELECT = ['Select video', 'Video auswählen', 'Choose video'];
  const AI_LABEL = [
    'AI-generated content',
    'AI-generated',
    'KI-generierte Inhalte',
    'Add AI label',
    'KI-Kennzeichnung hinzufügen',
    'KI-Label hinzufügen',
  ];
  const AI_ON = ['AI label on', 'KI-Label ein'];
  const AI_OFF = ['AI label off', 'KI-Label aus'];
  const DRAG_PROMPT = /drag (?:photos|photos and videos|files).*here|(?:fotos|bilder|dateien|videos).*hierher|hierher.*(?:foto|bild|video|datei)/i;
  const HOSTS: Record<string, string[]> = {
    instagram: ['www.instagram.com'],
    facebook: ['www.facebook.com'],
    twitter: ['x.com'],
    tiktok: ['www.tiktok.com', 'tiktok.com'],
    youtube: ['studio.youtube.com'],
  };
  const CONTROL = 'button,[role="button"],[role="link"],ytcp-button,tp-yt-paper-button';
  const EDITOR = '[contenteditable="true"],textarea';
  const PROGRESS = '[role="progressbar"],progress';
  const RELOADED = 'The page was reloaded during production. Inspect the platform before retrying.';

  function fail(text: string): never {
    throw new Error(text);
  }
  const waiting = (message?: string): PublisherStep => (message ? { waiting: true, message } : { waiting: true });
  const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
  const collapse = (value: string) => value.replace(/\s+/g, ' ').trim();
  const normalise = (value: string) => value.replace(/\r/g, '').replace(/\u00a0/g, ' ').trim();
  const all = (selector: string, root: ParentNode = document) => Array.from(root.querySelectorAll<HTMLElement>(selector));
  const isSocial = platform === 'instagram' || platform === 'facebook';

  // Element tests.
  const rendered = (el: Element | null | undefined): el is HTMLElement => {
    if (!el || !el.isConnected || el.closest('[aria-hidden="true"],[inert]')) return false;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none' || style.opacity === '0') return false;
    return Array.from(el.getClientRects()).some((rect) => rect.width > 0 && rect.height > 0);
  };
  const inViewport = (el: Element) =>
    Array.from(el.getClientRects()).some(
      (rect) => rect.right > 0 && rect.bottom > 0 && rect.left < innerWidth && rect.top < innerHeight,
    );
  const visible = (el: Element | null | undefined): el is HTMLElement => rendered(el) && (!isSocial || inViewport(el));
  const notDisabled = (el: Element) =>
    !(el as HTMLButtonElement).disabled && !el.hasAttribute('disabled') && el.getAttribute('aria-disabled') !== 'true';
  const enabled = (el: Element | null | undefined): el is HTMLElement => visible(el) && notDisabled(el);
  const text = (el: Element | null | undefined) => (el ? ((el as HTMLElement).innerText ?? el.textContent ?? '').trim() : '');
  const label = (el: Element): string => {
    const aria = el.getAttribute('aria-label');
    if (aria) return collapse(aria);
    const ids = (el.getAttribute('aria-labelledby') ?? '').split(/\s+/).filter(Boolean);
    const named = ids.map((id) => document.getElementById(id)).filter((node): node is HTMLElement => !!node);
    if (named.length) return collapse(named.map((node) => text(node)).join(' '));
    return collapse(text(el));
  };
  const innermost = <T extends Element>(list: T[]) => list.filter((el) => !list.some((other) => other !== el && el.contains(other)));
  const controls = (labels: string[], root: ParentNode | null = document, scroll = false) => {
    if (!root) return [];
    const matches = all(CONTROL, root).filter((el) => {
      const usable = scroll
        ? rendered(el) &&
          notDisabled(el) &&
          Array.from(el.getClientRects()).some((rect) => rect.right > 0 && rect.left < innerWidth)
        : enabled(el);
      return usable && labels.includes(label(el));
    });
    return innermost(matches);
  };
  const click = (labels: string[], root: ParentNode | null = document) => {
    const found = controls(labels, root);
    if (found.length !== 1) return false;
    found[0]!.click();
    return true;
  };
  const find = (selector: string, root: ParentNode = document) => all(selector, root).find((el) => visible(el)) ?? null;
  const checked = (el: Element) =>
    (el as HTMLInputElement).checked === true || el.getAttribute('aria-checked') === 'true' || el.hasAttribute('checked');
  const readEditor = (el: Element): string => {
    if (el.classList.contains('public-DraftEditor-content')) {
      return normalise(all('[data-block="true"]', el).map((block) => block.textContent ?? '').join('\n'));
    }
    const value = (el as HTMLInputElement).value;
    return normalise(typeof value === 'string' ? value : ((el as HTMLElement).innerText ?? el.textContent ?? ''));
  };
  const progressBelowMax = (root: ParentNode | null) =>
    !!root &&
    all(PROGRESS, root).some((bar) => {
      if (!visible(bar)) return false;
      if (bar instanceof HTMLProgressElement) return !bar.hasAttribute('value') || bar.value < bar.max;
      const now = bar.getAttribute('aria-valuenow');
      if (now === null) return true;
      return Number(now) < Number(bar.getAttribute('aria-valuemax') ?? '100');
    });
  const visibleProgress = (root: ParentNode | null) => (root ? all(PROGRESS, root).filter((bar) => visible(bar)).length : 0);

  // Panels and fields.
  const panel = (): ParentNode | null => {
    if (platform === 'instagram') {
      const candidates = all('[role="dialog"]').filter(
        (dialog) =>
          visible(dialog) &&
          (!!dialog.querySelector('input[type="file"],textarea,[contenteditable="true"],video,canvas') ||
            controls([...UPLOAD, ...NEXT, ...SHARE], dialog).length > 0),
      );
      const inner = innermost(candidates);
      return inner.length === 1 ? inner[0]! : null;
    }
    if (platform === 'facebook') {
      const candidates = all('[role="dialog"]').filter(
        (dialog) =>
          visible(dialog) &&
          (!!dialog.querySelector('[contenteditable="true"][role="textbox"]') || controls(FACEBOOK_DIALOG, dialog).length > 0),
      );
      const inner = innermost(candidates);
      return inner.length === 1 ? inner[0]! : null;
    }
    return document;
  };
  const captionField = (): HTMLElement | null => {
    if (platform === 'instagram') {
      const root = panel();
      return root ? find('textarea,[contenteditable="true"][role="textbox"]', root) : null;
    }
    if (platform === 'facebook') {
      const root = panel();
      return root ? find('[contenteditable="true"][role="textbox"]', root) : null;
    }
    const selector = {
      twitter: '[data-testid="tweetTextarea_0"]',
      tiktok: '[contenteditable="true"][role="textbox"],.public-DraftEditor-content,[data-e2e="caption"] [contenteditable="true"]',
      youtube: '#description-textarea #textbox,ytcp-social-suggestions-textbox[id="description-textarea"] [contenteditable="true"]',
    }[platform];
    return document.querySelector<HTMLElement>(selector);
  };
  const publishControl = (record: PublicationPageRecord | undefined): HTMLElement | null => {
    if (platform === 'youtube') return all('#done-button').find((el) => enabled(el)) ?? null;
    if (platform === 'twitter') {
      return all('[data-testid="tweetButton"],[data-testid="tweetButtonInline"]').find((el) => enabled(el)) ?? null;
    }
    const root = panel();
    let labels = platform === 'instagram' ? SHARE : PUBLISH;
    if (platform === 'facebook' && record?.facebookReviewEntered && controls(NEXT, root).length === 0) {
      labels = [...PUBLISH, ...FACEBOOK_FINAL];
    }
    const found = controls(labels, root);
    return found.length === 1 ? found[0]! : null;
  };
  const fill = async (field: HTMLElement | null, value: string, message: string) => {
    if (!field) fail('The platform text field is unavailable.');
    const target = field!;
    target.focus();
    if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
      const proto = target instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value')?.set?.call(target, value);
      target.dispatchEvent(new Event('input', { bubbles: true }));
      target.dispatchEvent(new Event('change', { bubbles: true }));
    } else {
      const selection = getSelection();
      const range = document.createRange();
      range.selectNodeContents(target);
      selection?.removeAllRanges();
      selection?.addRange(range);
      if (target.classList.contains('public-DraftEditor-content')) {
        target.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
        await sleep(0);
        const data = new DataTransfer();
        data.setData('text/plain', value);
        const paste = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data });
        target.dispatchEvent(paste);
        if (!paste.defaultPrevented) fail('The caption editor did not accept the approved text.');
        await sleep(0);
      } else {
        const command = (document as Document & { execCommand?: (name: string, ui: boolean, value: string) => boolean }).execCommand;
        if (typeof command === 'function') command.call(document, 'insertText', false, value);
        target.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: value }));
      }
    }
    if (!target.isConnected || readEditor(target) !== normalise(value)) fail(message);
  };

  // Entry checks.
  const entryChecks = () => {
    if (location.protocol !== 'https:' || !(HOSTS[platform] ?? []).includes(location.hostname)) {
      fail('The publishing tab changed websites.');
    }
    const segments = location.pathname.toLowerCase().split('/');
    const guarded = ['login', 'signin', 'challenge', 'checkpoint', 'two_factor'];
    if (
      segments.some((segment) => guarded.includes(segment)) ||
      all('input[type="password"],input[autocomplete="one-time-code"]').some((field) => visible(field))
    ) {
      fail('Complete the platform login or verification in this tab, then review the job in Maestrel.');
    }
  };
  const tiktokEditorError = () =>
    platform === 'tiktok' &&
    !captionField() &&
    controls(['Try again', 'Retry', 'Erneut versuchen']).length === 1 &&
    all('h1,h2,h3,h4,h5,h6,p,div,span').some(
      (el) => visible(el) && /^(?:Something went wrong|Es ist etwas schiefgelaufen)[.!]?$/.test(collapse(text(el))),
    );

  // The page record.
  const record = (): PublicationPageRecord => {
    const current = scope.__tamberlyxPublication;
    if (!current || current.id !== job.id || current.sha !== job.payload_sha256) fail(RELOADED);
    return current!;
  };
  const newMarker = () => crypto.randomUUID().toLowerCase();

  const tiktokPrompts = (state: PublicationPageRecord): PublisherStep | null => {
    if (platform !== 'tiktok') return null;
    const prompts = [
      {
        key: 'contentChecks',
        title: /(?:Automatische Inhaltsprüfungen aktivieren|(?:Enable|Turn on) automatic content checks)\?/i,
        answers: ['Cancel', 'Abbrechen'],
      },
      { key: 'editingTour', title: /(?:Neue Bearbeitungsfunktionen hinzugefügt|New editing features added)/i, answers: ['Got it', 'Verstanden'] },
    ];
    for (const prompt of prompts) {
      const boxes = innermost(
        all('[role="dialog"],[role="alertdialog"],section,aside,div').filter((box) => {
          if (!visible(box) || box.querySelector(`${EDITOR},input[type="password"]`)) return false;
          const content = text(box);
          return content.length < 1600 && prompt.title.test(content) && controls(prompt.answers, box).length === 1;
        }),
      );
      if (boxes.length !== 1) continue;
      if (!state.dismissedPrompts[prompt.key]) {
        state.dismissedPrompts[prompt.key] = true;
        controls(prompt.answers, boxes[0]!)[0]!.click();
      }
      return waiting('Closing TikTok’s introductory setup.');
    }
    return null;
  };

  const composer = (state: PublicationPageRecord): PublisherStep => {
    const labelled = (labels: string[], selector: string) =>
      innermost(all(selector).filter((el) => enabled(el) && labels.includes(label(el))));
    if (platform === 'instagram') {
      const root = panel();
      if (root && (root.querySelector('input[type="file"]') || DRAG_PROMPT.test(text(root as HTMLElement)))) return { ready: true };
      const post = labelled(['Post', 'Beitrag'], '[role="menuitem"],button,[role="button"],a,[role="link"]');
      if (post.length === 1) {
        post[0]!.click();
        return waiting();
      }
      if (state.composerOpened) return waiting('Waiting for Instagram’s Post option or upload window.');
      const create = ['Create', 'New post', 'Erstellen', 'Neuer Beitrag'];
      const link = all('a').find((el) => visible(el) && create.includes(label(el)));
      const icon = all('svg[aria-label],img[alt]')
        .filter((el) => rendered(el) && create.includes(collapse(el.getAttribute('aria-label') ?? el.getAttribute('alt') ?? '')))
        .map((el) => el.closest<HTMLElement>('a,button,[role="button"],[role="link"]'))
        .find((el): el is HTMLElement => !!el);
      if (!click(create)) {
        const target = link ?? icon;
        if (!target) return waiting('Waiting for the platform composer.');
        target.click();
      }
      state.composerOpened = true;
      return waiting();
    }
    if (platform === 'facebook') {
      if (all('[role="dialog"] [contenteditable="true"]').some((el) => visible(el))) return { ready: true };
      const prompt = all('[role="button"]').find(
        (el) => visible(el) && /^(What.s on your mind|Was machst du gerade|Was denkst du gerade)/i.test(text(el)),
      );
      if (prompt) {
        prompt.click();
        return waiting();
      }
      return click(['Create post', 'Beitrag erstellen']) ? waiting() : waiting('Waiting for the platform composer.');
    }
    if (platform === 'youtube') {
      if (document.querySelector('input[type="file"]')) return { ready: true };
      const icon = find('#upload-icon');
      if (icon) {
        icon.click();
        return waiting();
      }
      if (click(['Upload videos', 'Videos hochladen'])) return waiting();
      if (!state.composerOpened && click(['Create', 'Erstellen'])) {
        state.composerOpened = true;
        return waiting();
      }
      return waiting('Waiting for the platform composer.');
    }
    if (platform === 'tiktok') {
      const draft = find('[data-e2e="local_draft_container"]');
      if (
        draft &&
        /(?:Ein Video, das du bearbeitet hast, wurde nicht gespeichert|(?:You have an? |An? )?unsaved video|Continue editing)/i.test(text(draft)) &&
        controls(['Discard', 'Verwerfen'], draft).length === 1
      ) {
        fail(
          'TikTok has an unfinished edit. Save it or choose Discard / Verwerfen in that tab, then retry this post in Maestrel. No new video was uploaded.',
        );
      }
      if (document.querySelector('input[type="file"]')) return { ready: true };
      return waiting('Waiting for the platform composer.');
    }
    if (find('[data-testid="tweetTextarea_0"]')) return { ready: true };
    const button = find('[data-testid="SideNav_NewTweet_Button"]');
    if (button && !state.composerOpened) {
      state.composerOpened = true;
      button.click();
      return waiting();
    }
    return waiting('Waiting for the platform composer.');
  };

  const mediaBegin = (state: PublicationPageRecord): PublisherStep => {
    const root = panel();
    if (!root) fail('The active upload window is unavailable. No file was transferred.');
    const mime = (media?.mime ?? '').toLowerCase();
    const major = mime.split('/')[0] ?? '';
    const accepts = (input: HTMLInputElement) => {
      const list = (input.getAttribute('accept') ?? '')
        .split(',')
        .map((entry) => entry.trim().toLowerCase())
        .filter(Boolean);
      if (list.length === 0) return true;
      return list.some(
        (entry) =>
          entry === mime ||
          entry === major ||
          entry === `${major}/*` ||
          entry === '*' ||
          entry === '*/*' ||
          (major === 'video' && entry === '.mp4') ||
          (major === 'image' && entry === '.jpg'),
      );
    };
    const candidates = all('input[type="file"]', root!).filter(
      (input) => !(input as HTMLInputElement).disabled && accepts(input as HTMLInputElement),
    ) as HTMLInputElement[];
    if (isSocial) {
      if (candidates.length !== 1) fail('A unique media upload field was not found inside the active composer.');
      if (state.nativeStarted) fail('Native media selection was already started. Inspect the composer before retrying.');
      const chooser = platform === 'instagram' ? controls(UPLOAD, root) : [];
      if (platform === 'instagram' && chooser.length !== 1) fail('Instagram’s Select from computer control is unavailable.');
      const marker = newMarker();
      candidates[0]!.setAttribute('data-tamberlyx-native-upload', marker);
      chooser[0]?.setAttribute('data-tamberlyx-native-select', marker);
      Object.assign(state, { input: candidates[0]!, nativeMarker: marker, transferMode: 'native_file' as const });
      return { ready: true, nativeTarget: marker };
    }
    const container = platform === 'tiktok' ? find('[data-e2e="select_video_container"]') : null;
    if (container) {
      const select = controls(TIKTOK_SELECT, container);
      Object.assign(state, { dropTarget: select.length === 1 ? select[0]! : container, input: null, transferMode: 'drop' as const });
    } else {
      if (candidates.length !== 1) fail('A unique media upload field was not found. Leave the tab open for review.');
      Object.assign(state, { input: candidates[0]!, dropTarget: null, transferMode: 'input' as const });
    }
    Object.assign(state, { chunks: [], bytes: 0 });
    return { ready: true };
  };

  const mediaChunk = (state: PublicationPageRecord): PublisherStep => {
    if (typeof extra !== 'string' || extra.length > 750000 || !Array.isArray(state.chunks)) fail('Invalid media transfer.');
    let bytes: Uint8Array;
    try {
      const binary = atob(extra as string);
      bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    } catch {
      return fail('Invalid media transfer.');
    }
    const total = (state.bytes ?? 0) + bytes.length;
    if (!media || total > media.size || total > MAX_MEDIA) fail('The media exceeds its approved size.');
    state.chunks!.push(bytes);
    state.bytes = total;
    return { bytes: total };
  };

  const mediaEnd = async (state: PublicationPageRecord): Promise<PublisherStep> => {
    const target = state.transferMode === 'drop' ? state.dropTarget : state.transferMode === 'input' ? state.input : null;
    const chunks = state.chunks;
    if (!media || !chunks || state.bytes !== media.size || !target || !target.isConnected) fail('Media upload interrupted.');
    const blob = new Blob(chunks as BlobPart[], { type: media!.mime });
    state.chunks = null;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
    const hex = Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
    if (hex !== media!.sha256.toLowerCase()) fail('The media integrity check failed.');
    const file = new File([blob], media!.name, { type: media!.mime });
    const data = new DataTransfer();
    data.items.add(file);
    if (state.transferMode === 'drop') {
      const rect = target!.getBoundingClientRect();
      const point = { clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height / 2 };
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target!.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, composed: true, dataTransfer: data, ...point }));
      }
    } else {
      const input = target as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'files')?.set?.call(input, data.files);
      input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }
    state.transferredAt = Date.now();
    state.uploaded = platform !== 'instagram' && platform !== 'tiktok';
    return { transferred: true, accepted: state.uploaded };
  };

  const mediaState = (state: PublicationPageRecord): MediaState => {
    const since = Date.now() - (state.transferredAt ?? Date.now());
    if (platform === 'tiktok') {
      const prompt = !!find('[data-e2e="select_video_container"]') || controls(TIKTOK_SELECT).length > 0;
      if (captionField() && !prompt) return { accepted: true, waiting: null };
      if (prompt && since > 30000) fail('TikTok still shows Select video. The video has not been accepted.');
      return { accepted: false, waiting: 'Waiting for TikTok’s video preview and details.' };
    }
    const root = panel();
    const blobImage = (img: HTMLImageElement) => /^(?:blob|data):/.test(img.currentSrc || img.src);
    if (platform === 'facebook') {
      const preview =
        !!root &&
        (all('video,canvas', root).some((el) => rendered(el)) ||
          (all('img', root) as HTMLImageElement[]).some((img) => rendered(img) && blobImage(img)));
      if (controls(FACEBOOK_REMOVE, root).length > 0 || preview) return { accepted: true, waiting: null };
      return { accepted: false, waiting: 'Waiting for Facebook’s media preview.' };
    }
    const caption = !!captionField();
    const nexts = controls(NEXT, root).length;
    const prompt =
      !!root && (DRAG_PROMPT.test(text(root as HTMLElement)) || (controls(UPLOAD, root).length > 0 && nexts === 0 && !caption));
    const preview =
      !!root &&
      ((all('video', root) as HTMLVideoElement[]).some(
        (video) => visible(video) && video.readyState >= 2 && !!(video.currentSrc || video.src),
      ) ||
        (all('img', root) as HTMLImageElement[]).some(
          (img) => visible(img) && img.complete && img.naturalWidth > 0 && blobImage(img),
        ) ||
        (all('canvas', root).some((canvas) => visible(canvas)) && (nexts > 0 || caption)));
    if (!prompt && (preview || caption || nexts === 1)) return { accepted: true, waiting: null };
    return { accepted: false, waiting: prompt ? 'Waiting for Instagram to accept the video.' : 'Waiting for Instagram’s video preview.' };
  };

  const mediaStatus = (state: PublicationPageRecord): PublisherStep => {
    if (!state.transferredAt) fail('No media handoff was made.');
    const seen = mediaState(state);
    if (seen.accepted) {
      state.uploaded = true;
      return { accepted: true };
    }
    if (platform === 'instagram') {
      const reels = all('[role="dialog"]').find(
        (dialog) => visible(dialog) && /(?:videos|video).*(?:shared as reels|als reels)/i.test(text(dialog)),
      );
      if (reels && click(['OK', 'Ok'], reels)) return waiting('Continuing Instagram’s Reels setup.');
      const prompt = seen.waiting === 'Waiting for Instagram to accept the video.';
      if (prompt && visibleProgress(document) === 0 && Date.now() - state.transferredAt! > 120000) {
        fail('Instagram still shows Select from computer. The video has not been accepted.');
      }
    }
    return waiting(seen.waiting ?? undefined);
  };

  // The generated-content label toggle found by its label, or by a heading a few levels up.
  const labelledToggle = (labels: string[], root: ParentNode | null) => {
    if (!root) return null;
    const toggles = all('[role="switch"],[role="checkbox"],input[type="checkbox"]', root).filter((el) => rendered(el));
    const byLabel = toggles.filter((el) => {
      const own = (el as HTMLInputElement).labels?.[0];
      return labels.includes(label(el)) || (!!own && labels.includes(collapse(text(own))));
    });
    if (byLabel.length === 1) return byLabel[0]!;
    if (byLabel.length > 1) return null;
    const headings = innermost(all('h1,h2,h3,h4,h5,h6,[role="heading"],label,span,div', root).filter(
      (el) => visible(el) && labels.includes(collapse(text(el))),
    ));
    const found = new Set<HTMLElement>();
    for (const heading of headings) {
      // The heading itself counts (a label wrapping its checkbox), then up to five ancestors.
      let node: HTMLElement | null = heading;
      for (let level = 0; level <= 5 && node; level += 1, node = node.parentElement) {
        const inside = node ? toggles.filter((toggle) => node!.contains(toggle)) : [];
        if (inside.length === 1) {
          found.add(inside[0]!);
          break;
        }
        if (inside.length > 1) break;
      }
    }
    return found.size === 1 ? [...found][0]! : null;
  };

  // Facebook's label settings screen holds none of the composer's own controls, so it is no panel;
  // the single dialog on screen stands in for it there.
  const labelRoot = (): ParentNode | null => {
    const root = panel();
    if (root || platform !== 'facebook') return root;
    const dialogs = innermost(all('[role="dialog"]').filter((dialog) => visible(dialog)));
    return dialogs.length === 1 ? dialogs[0]! : null;
  };

  // Returns a step while the label still needs work, null once it is set.
  const disclosure = (state: PublicationPageRecord): PublisherStep | null => {
    const root = labelRoot();
    if (platform === 'facebook') {
      if (controls(AI_ON, root).length === 1) {
        state.disclosureSet = true;
        return waiting('Facebook AI label is enabled.');
      }
      const off = controls(AI_OFF, root);
      if (off.length === 1 && !state.facebookDisclosureOpened) {
        state.facebookDisclosureOpened = true;
        off[0]!.click();
        return waiting('Opening Facebook’s AI-label setting.');
      }
    }
    const toggle =
      platform === 'tiktok'
        ? find('[data-e2e="aigc_container"] [role="switch"],[data-e2e="aigc_container"] input[type="checkbox"]')
        : labelledToggle(AI_LABEL, root);
    if (toggle && checked(toggle)) {
      state.disclosureSet = true;
      state.awaitingAiConfirmation = false;
      return null;
    }
    if (platform === 'tiktok' && state.awaitingAiConfirmation) {
      const dialogs = innermost(
        all('[role="dialog"],[role="alertdialog"]').filter(
          (dialog) =>
            visible(dialog) &&
            (all('img', dialog).some((img) => (img as HTMLImageElement).src.includes('/aigc.')) ||
              all('h1,h2,h3,h4,h5,h6,[role="heading"]', dialog).some((heading) =>
                /(?:AI|KI|AIGC).*(?:content|Inhalt|label|kennzeich)|(?:label|kennzeich).*(?:AI|KI)/i.test(text(heading)),
              )),
        ),
      );
      if (dialogs.length === 1 && click(['Turn on', 'Enable', 'Aktivieren', 'Einschalten', 'Kennzeichnung aktivieren'], dialogs[0]!)) {
        return waiting('Confirming TikTok’s AI label.');
      }
      return waiting('Waiting for TikTok’s AI-label confirmation.');
    }
    if (toggle && enabled(toggle)) {
      toggle.click();
      if (platform === 'tiktok') state.awaitingAiConfirmation = true;
      return waiting('Confirming the generated-content label.');
    }
    if (!state.disclosureExpanded) {
      const advanced = platform === 'tiktok' ? all('[data-e2e="advanced_settings_container"]').filter((el) => visible(el)) : [];
      const collapsed = advanced.length === 1 && advanced[0]!.getAttribute('aria-expanded') !== 'true' ? advanced[0]! : null;
      const expander = controls(
        ['Advanced settings', 'Erweiterte Einstellungen', 'More options', 'Weitere Optionen', 'Show more', 'Mehr anzeigen'],
        root,
      );
      const target = collapsed ?? (expander.length === 1 ? expander[0]! : null);
      if (target) {
        state.disclosureExpanded = true;
        target.click();
        return waiting();
      }
    }
    return waiting('Waiting for the generated-content label in the video details.');
  };

  // YouTube's altered-content question: 'selected', 'clicked' or 'absent'.
  const alteredContent = (): 'selected' | 'clicked' | 'absent' => {
    const TITLE =
      /^(AI use|AI usage|Use of AI|Verwendung von KI|KI-Nutzung|KI‑Nutzung|Altered content|Altered or synthetic content|Veränderte Inhalte|Geänderte Inhalte|Veränderte oder synthetische Inhalte|Contenu modifié)$/i;
    const RADIO = 'tp-yt-paper-radio-button,[role="radio"],input[type="radio"]';
    const YES = ['yes', 'ja', 'oui', 'ja, es wurde ki verwendet'];
    const NO = ['no', 'nein', 'non', 'nein, es wurde keine ki verwendet'];
    const names = (radio: HTMLElement) => {
      const own = (radio as HTMLInputElement).labels?.[0] ?? radio.querySelector('label');
      return [label(radio), collapse(text(own)), collapse(text(radio))].map((name) => name.toLowerCase());
    };
    const titles = innermost(
      all('h1,h2,h3,h4,h5,h6,[role="heading"],label,span,div,p,legend').filter(
        (el) => visible(el) && TITLE.test(collapse(text(el)).replace(/[:*]$/, '').trim()),
      ),
    );
    const groups = new Map<HTMLElement, { yes: HTMLElement; no: HTMLElement }>();
    for (const title of titles) {
      let node: HTMLElement | null = title;
      for (let level = 0; level < 7 && node && node !== document.body; level += 1) {
        node = node.parentElement;
        if (!node || node === document.body) break;
        const radios = innermost(all(RADIO, node).filter((radio) => visible(radio)));
        if (radios.length === 0) continue;
        const yes = radios.filter((radio) => names(radio).some((name) => YES.includes(name)));
        const no = radios.filter((radio) => names(radio).some((name) => NO.includes(name)));
        if (radios.length === 2 && yes.length === 1 && no.length === 1 && yes[0] !== no[0]) {
          groups.set(node, { yes: yes[0]!, no: no[0]! });
        }
        break;
      }
    }
    let target: HTMLElement | null = null;
    if (groups.size === 1) {
      const group = [...groups.values()][0]!;
      target = settings.synthetic_media ? group.yes : group.no;
    } else {
      target = find(
        settings.synthetic_media
          ? '[name="VIDEO_HAS_ALTERED_CONTENT_YES"],[name="VIDEO_HAS_ALTERED_CONTENT"],[name="HAS_ALTERED_CONTENT"]'
          : '[name="VIDEO_HAS_ALTERED_CONTENT_NO"],[name="VIDEO_HAS_NO_ALTERED_CONTENT"],[name="NO_ALTERED_CONTENT"]',
      );
    }
    if (!target) return 'absent';
    if (checked(target)) return 'selected';
    if (enabled(target)) {
      target.click();
      return 'clicked';
    }
    return 'absent';
  };

  // YouTube's details, checks and visibility screens; null once the post is ready to publish.
  const youtubeForm = async (state: PublicationPageRecord): Promise<PublisherStep | null> => {
    if (!state.titleSet) {
      const title = document.querySelector<HTMLElement>(
        '#title-textarea #textbox,ytcp-social-suggestions-textbox[id="title-textarea"] [contenteditable="true"]',
      );
      if (title) {
        await fill(title, settings.title ?? '', 'The platform did not retain the exact approved text.');
        state.titleSet = true;
      }
    }
    const audience = find(
      settings.made_for_kids
        ? '[name="VIDEO_MADE_FOR_KIDS_MFK"],[name="MADE_FOR_KIDS"]'
        : '[name="VIDEO_MADE_FOR_KIDS_NOT_MFK"],[name="NOT_MADE_FOR_KIDS"]',
    );
    if (audience && !checked(audience)) {
      audience.click();
      return waiting('Confirming the audience setting.');
    }
    if (!state.captionSet || !state.titleSet) return waiting('Waiting for YouTube’s video details form.');
    const paid = find(
      settings.paid_promotion ? '[name="VIDEO_PAID_PRODUCT_PLACEMENT_NOTIFY"]' : '[name="VIDEO_PAID_PRODUCT_PLACEMENT_NO"]',
    );
    if (paid && !checked(paid)) {
      paid.click();
      return waiting('Confirming the paid-promotion setting.');
    }
    if (!state.disclosureSet) {
      const choice = alteredContent();
      if (choice === 'clicked') return waiting('Confirming the generated-content setting.');
      if (choice === 'selected' || (!settings.synthetic_media && publishControl(state))) {
        state.disclosureSet = true;
      } else {
        const waitAi = 'Waiting for the AI use / Verwendung von KI setting.';
        if (!state.disclosureExpanded && click(['Show more', 'Mehr anzeigen', 'Show advanced settings', 'Erweiterte Einstellungen anzeigen'])) {
          state.disclosureExpanded = true;
          return waiting(waitAi);
        }
        if (!state.attributesOpened && click(['Attributes', 'Attribute'])) {
          state.attributesOpened = true;
          return waiting(waitAi);
        }
        return waiting(waitAi);
      }
    }
    const visibility = (settings.visibility ?? '').toUpperCase();
    const choice = visibility
      ? (all('tp-yt-paper-radio-button').find((el) => visible(el) && el.getAttribute('name') === visibility) ??
        document.getElementById(visibility))
      : null;
    if (choice && !checked(choice)) {
      choice.click();
      return waiting();
    }
    if (choice && checked(choice) && publishControl(state)) return null;
    const next = all('#next-button').find((el) => enabled(el));
    next?.click();
    return waiting();
  };

  const facebookLabelScreen = (state: PublicationPageRecord): PublisherStep | null => {
    if (platform !== 'facebook' || !state.disclosureSet || !state.facebookDisclosureOpened) return null;
    const root = labelRoot();
    if (!state.facebookDisclosureClosed) {
      const toggle = labelledToggle(['Add AI label', 'KI-Label hinzufügen'], root);
      if (!toggle || !checked(toggle)) return null;
      if (click(AI_ON, root)) {
        state.facebookDisclosureClosed = true;
        return waiting('Closing Facebook’s AI-label settings.');
      }
      if (!captionField() && click(['Back', 'Zurück'], root)) {
        state.facebookDisclosureClosed = true;
        return waiting('Returning from Facebook’s AI-label settings.');
      }
      return null;
    }
    if (controls(AI_OFF, root).length > 0) fail('Facebook’s AI label changed before publication.');
    return null;
  };

  const facebookNext = (state: PublicationPageRecord): PublisherStep | null => {
    const root = panel();
    const nexts = controls(NEXT, root, true);
    if (nexts.length !== 1) return null;
    const now = Date.now();
    if (progressBelowMax(root)) {
      state.facebookUploadSettledAt = now;
      return waiting('Waiting for Facebook’s upload processing before Next.');
    }
    if (!state.facebookUploadSettledAt) state.facebookUploadSettledAt = now;
    if (now - state.facebookUploadSettledAt < 1000) return waiting('Waiting for Facebook’s upload controls to settle.');
    const headings = all('h1,h2,h3,h4,h5,h6,[role="heading"]', root!)
      .filter((el) => visible(el))
      .slice(0, 6)
      .map((el) => collapse(text(el)));
    const labels = [...new Set(all(CONTROL, root!).filter((el) => visible(el)).map((el) => label(el)))].sort().slice(0, 16);
    const key = JSON.stringify([!!captionField(), headings, labels]);
    const stages: FacebookNextStage[] = (state.facebookNextStages ??= []);
    const index = stages.findIndex((stage) => stage.key === key);
    if (index >= 0 && index !== stages.length - 1) fail('Facebook returned to an earlier publication screen.');
    let stage = stages[index];
    if (stage) {
      if (now - stage.at < 10000) return waiting('Waiting for Facebook’s next screen.');
      if (stage.attempts >= 2) fail('Facebook did not advance after two Next attempts. Nothing was published.');
    } else {
      if (stages.length >= 4) fail('Facebook showed too many publication steps. Inspect its current screen before continuing.');
      stage = { key, attempts: 0, at: 0 };
      stages.push(stage);
    }
    stage.attempts += 1;
    stage.at = now;
    state.facebookReviewEntered = true;
    const marker = newMarker();
    nexts[0]!.setAttribute('data-tamberlyx-native-next', marker);
    return { waiting: true, nativeNext: marker, message: 'Reviewing Facebook’s final publication settings.' };
  };

  const captionVerified = (state: PublicationPageRecord) => {
    const field = captionField();
    return (
      !!state.captionSet &&
      ((!!field && readEditor(field) === normalise(payload.caption)) || (platform === 'facebook' && !!state.facebookReviewEntered))
    );
  };

  const prepare = async (state: PublicationPageRecord): Promise<PublisherStep> => {
    if (media && !state.uploaded) fail('The approved media has not been uploaded.');
    const field = captionField();
    if (!state.captionSet) {
      if (isSocial && field) {
        const marker = state.captionMarker;
        if (!marker) {
          const fresh = newMarker();
          field.setAttribute('data-tamberlyx-native-caption', fresh);
          Object.assign(state, { captionMarker: fresh, nativeCaptionStarted: true, nativeCaptionAttempts: 1 });
          return { waiting: true, nativeCaption: fresh };
        }
        if (readEditor(field) === normalise(payload.caption)) {
          field.removeAttribute('data-tamberlyx-native-caption');
          state.captionSet = true;
          return waiting();
        }
        if ((state.nativeCaptionAttempts ?? 1) >= 2) {
          fail('The platform did not retain the exact approved caption after native text entry.');
        }
        state.nativeCaptionAttempts = 2;
        field.setAttribute('data-tamberlyx-native-caption', marker);
        return { waiting: true, nativeCaption: marker, message: 'Replacing the incomplete caption after the editor settled.' };
      }
      if (platform === 'twitter' || field) {
        await fill(field, payload.caption, 'The platform did not retain the exact approved text.');
        state.captionSet = true;
        return waiting();
      }
    }
    if (platform === 'youtube') {
      const step = await youtubeForm(state);
      if (step) return step;
    } else {
      if (platform === 'instagram' && !field) {
        return click(NEXT, panel()) ? waiting() : waiting('Waiting for Instagram to finish processing the uploaded media.');
      }
      if (platform === 'tiktok' && !field) return waiting('Waiting for TikTok’s video details form.');
      if (platform === 'facebook' && !state.captionSet) return waiting();
      if (settings.synthetic_media && platform !== 'twitter' && !state.disclosureSet) {
        const step = disclosure(state);
        if (step) return step;
      }
      const leave = facebookLabelScreen(state);
      if (leave) return leave;
    }
    if (captionVerified(state) && publishControl(state)) {
      const uploadArea = platform === 'twitter' ? document.querySelector('[data-testid="attachments"]') : panel();
      if (media && progressBelowMax(uploadArea)) return waiting('Waiting for the media upload to finish.');
      state.ready = true;
      return { ready: true };
    }
    if (platform === 'facebook' && captionVerified(state)) {
      const step = facebookNext(state);
      if (step) return step;
    }
    if (platform === 'instagram') {
      return click(NEXT, panel()) ? waiting() : waiting('Waiting for upload processing and required post settings.');
    }
    return waiting();
  };

  const submit = (state: PublicationPageRecord): PublisherStep => {
    const permit = !!extra && typeof extra === 'object' && 'permit' in extra && extra.permit === true;
    if (!permit || !state.ready || state.clicked) fail('A unique publication permit is required.');
    const field = captionField();
    if (field && readEditor(field) !== normalise(payload.caption)) fail('The caption changed after approval.');
    const control = publishControl(state);
    if (!control) fail('The final publish control is no longer available.');
    state.clicked = true;
    control!.click();
    return { submitted: true };
  };

  const receipt = (state: PublicationPageRecord): PublisherStep => {
    if (!state.clicked) fail('Publication was not submitted from this job.');
    const CONFIRMED =
      /(?:^|\n)(?:Your (?:post|reel|video|tweet) (?:has been |was )?(?:shared|published|posted|sent)|Video (?:published|uploaded|(?:ist |wurde )?veröffentlicht)|Published|Post (?:published|uploaded)|Dein(?:e|en)? (?:Beitrag|Reel|Video|Post|Tweet) (?:wurde |ist )?(?:geteilt|veröffentlicht|gesendet)|Veröffentlicht)(?:[.!\s]|$)/i;
    const SHAPES: Record<string, RegExp> = {
      instagram: /^https:\/\/(?:www\.)?instagram\.com\/(?:p|reel)\/[\w-]+\/?$/,
      facebook: /^https:\/\/(?:www\.)?facebook\.com\/(?:[^/?#]+\/posts\/\w+|reel\/\d+|[^/?#]+\/videos\/\d+)\/?$/,
      twitter: /^https:\/\/x\.com\/[^/?#]+\/status\/\d+$/,
      tiktok: /^https:\/\/www\.tiktok\.com\/@[^/?#]+\/video\/\d+$/,
      youtube: /^https:\/\/(?:youtu\.be|www\.youtube\.com)\/(?:[\w-]{11}|watch\?v=[\w-]{11})$/,
    };
    const clean = (address: string) => {
      if (platform === 'youtube') return address;
      try {
        const url = new URL(address);
        url.search = '';
        return url.href;
      } catch {
        return address;
      }
    };
    const before = new Set(state.initialLinks.map(clean));
    const boxes = all(
      '[role="alert"],[role="alertdialog"],[role="dialog"],ytcp-video-share-dialog,[data-e2e="upload-success"]',
    ).filter((box) => visible(box) && !box.querySelector(`${EDITOR},input[type="file"]`) && CONFIRMED.test(text(box)));
    for (const box of boxes) {
      for (const link of all('a[href]', box) as HTMLAnchorElement[]) {
        const address = clean(link.href);
        if (SHAPES[platform]!.test(address) && (platform === 'youtube' || !before.has(address))) {
          state.completed = true;
          return { post_url: address, evidence: 'composer_confirmation' };
        }
      }
    }
    if (isSocial) {
      const SHARED = /^(?:Dein (?:Reel|Beitrag) wurde geteilt|Your (?:reel|post) has been shared)[.!]?$/i;
      for (const dialog of all('[role="dialog"],[aria-modal="true"]')) {
        if (!visible(dialog) || all(`${EDITOR},input[type="file"]`, dialog).some((el) => visible(el))) continue;
        const said = [dialog, ...all('*', dialog).filter((el) => visible(el))]
          .map((el) => collapse(text(el)))
          .find((content) => SHARED.test(content));
        if (said) {
          state.completed = true;
          return { published: true, confirmation: said, evidence: 'composer_confirmation_text' };
        }
      }
    }
    return waiting('The platform has not returned a confirmed post link yet.');
  };

  const diagnostics = (): PageDiagnostic => {
    const state = scope.__tamberlyxPublication;
    const mine = state && state.id === job.id && state.sha === job.payload_sha256 ? state : undefined;
    const root = panel();
    const distinct = (values: string[], limit: number) => [...new Set(values)].slice(0, limit);
    const rounded = (el: Element) => {
      const rect = el.getBoundingClientRect();
      return { x: Math.round(rect.left), y: Math.round(rect.top), width: Math.round(rect.width), height: Math.round(rect.height) };
    };
    const field = captionField();
    let readback: CaptionReadback | null = null;
    if (isSocial && field) {
      const content = readEditor(field);
      readback = {
        text: content.slice(0, 700),
        length: content.length,
        tag: field.tagName.toLowerCase(),
        lexical: field.hasAttribute('data-lexical-editor'),
        children: Array.from(field.children)
          .slice(0, 8)
          .map((child) => child.tagName.toLowerCase()),
      };
    }
    let media_: MediaState | null = null;
    if (platform !== 'twitter' && platform !== 'youtube' && mine) {
      try {
        media_ = mediaState(mine);
      } catch (error) {
        media_ = { accepted: false, waiting: error instanceof Error ? error.message : String(error) };
      }
    }
    const publish = publishControl(mine);
    const stages = mine?.facebookNextStages ?? [];
    const result: PageDiagnostic = {
      headings: isSocial && root
        ? all('h1,h2,h3,h4,h5,h6,[role="heading"]', root)
            .filter((el) => visible(el))
            .map((el) => collapse(text(el)))
            .filter((value) => value && value.length < 120)
            .slice(0, 5)
        : [],
      path: location.pathname.slice(0, 200),
      editorError: tiktokEditorError(),
      viewport: { width: innerWidth, height: innerHeight },
      offscreenControls: all(CONTROL)
        .filter((el) => NEXT.includes(label(el)) && !visible(el))
        .slice(0, 3)
        .map((el) => ({ label: label(el), rect: rounded(el) })),
      sections: distinct(
        all('[data-e2e]')
          .filter((el) => visible(el))
          .map((el) => (el.getAttribute('data-e2e') ?? '').slice(0, 80)),
        20,
      ),
      controls: distinct(
        all(CONTROL)
          .filter((el) => visible(el))
          .map((el) => label(el))
          .filter(
            (value) =>
              value.length < 90 &&
              /(creat|post|beitrag|erstell|weiter|next|back|zurück|share|teilen|publish|veröff|select|wähl|upload|hochlad|AI|KI|generat)/i.test(value),
          ),
        12,
      ),
      nextControls: all(CONTROL)
        .filter((el) => visible(el) && ['Next', 'Weiter', 'Post', 'Posten', 'Share', 'Teilen'].includes(label(el)))
        .slice(0, 6)
        .map((el) => ({ label: label(el), enabled: enabled(el) })),
      mediaState: media_,
      transferMode: mine?.transferMode ?? null,
      captionReadback: readback,
      preparation: {
        disclosureSet: !!mine?.disclosureSet,
        reviewEntered: !!mine?.facebookReviewEntered,
        captionPresent: !!field,
        captionSet: !!mine?.captionSet,
        captionMatches: !!field && readEditor(field) === normalise(payload.caption),
        publishEnabled: !!publish,
        progressIndicators: visibleProgress(root),
      },
      nextNavigation:
        platform === 'facebook'
          ? { stages: stages.length, attempts: stages[stages.length - 1]?.attempts ?? 0, evidence: mine?.nativeNextEvidence ?? null }
          : null,
      confirmations: mine?.clicked
        ? all(
            '[role="alert"] h1,[role="alert"] h2,[role="alertdialog"] h1,[role="alertdialog"] h2,[role="dialog"] h1,[role="dialog"] h2,[role="dialog"] [role="heading"],ytcp-video-share-dialog h1,ytcp-video-share-dialog h2,[data-e2e="upload-success"]',
          )
            .filter((el) => visible(el))
            .map((el) => collapse(text(el)))
            .filter(
              (value) =>
                value.length < 160 && /publish|posted|shared|veröffentlicht|gesendet|geteilt|hochgeladen|processing|verarbeitet/i.test(value),
            )
            .slice(0, 3)
        : [],
      alerts: all('[role="alert"]')
        .filter((el) => visible(el))
        .slice(0, 3)
        .map((el) => collapse(text(el)).slice(0, 160)),
      fileInputs: (all('input[type="file"]') as HTMLInputElement[]).slice(0, 8).map((input) => ({
        accept: (input.getAttribute('accept') ?? '').slice(0, 120),
        multiple: input.multiple,
        disabled: input.disabled,
        selected: input.files?.length ?? 0,
        inPanel: !!root && root.contains(input),
      })),
      fields: all(
        'input[type="radio"],[role="radio"],tp-yt-paper-radio-button,[role="switch"],input[type="checkbox"],[role="checkbox"],#title-textarea #textbox,#description-textarea #textbox',
      )
        .filter((el) => visible(el))
        .slice(0, 10)
        .map((el) => ({
          tag: el.tagName.toLowerCase(),
          role: el.getAttribute('role') ?? '',
          section: el.closest('[data-e2e]')?.getAttribute('data-e2e') ?? '',
          name: el.getAttribute('name') ?? '',
          id: el.id,
          checked: checked(el),
          label: label(el).slice(0, 120),
        })),
    };
    const size = () => JSON.stringify(result).replace(/[^\x00-\x7f]/g, '......').length;
    const shrinkable = ['fileInputs', 'alerts', 'controls', 'sections', 'fields', 'confirmations', 'offscreenControls', 'headings'] as const;
    for (const key of shrinkable) {
      const list = result[key] as unknown[];
      while (size() > 4200 && list.length > 0) list.pop();
    }
    return result;
  };

  const run = async (): Promise<PublisherResult> => {
    const known = [
      'start',
      'composer',
      'mediaBegin',
      'nativeBegin',
      'nativeComplete',
      'mediaChunk',
      'mediaEnd',
      'mediaStatus',
      'prepare',
      'submit',
      'receipt',
      'diagnostics',
    ];
    if (!known.includes(operation)) fail('Unsupported publication operation.');
    entryChecks();
    if (operation === 'diagnostics') return diagnostics();
    if (tiktokEditorError()) {
      fail('TikTok could not load the video editor. Its page shows “Try again”. This job has stopped; nothing was published.');
    }
    if (operation === 'start') {
      const current = scope.__tamberlyxPublication;
      if (current && current.id !== job.id && !current.completed) fail('Another post is already being prepared in this tab.');
      if (!current || current.id !== job.id) {
        scope.__tamberlyxPublication = {
          id: job.id,
          sha: job.payload_sha256,
          initialLinks: Array.from(document.querySelectorAll('a[href]'), (link) => (link as HTMLAnchorElement).href),
          started: Date.now(),
          dismissedPrompts: {},
        };
      }
      return { started: true };
    }
    const state = record();
    if (operation === 'composer' || operation === 'prepare' || operation === 'mediaStatus') {
      const prompt = tiktokPrompts(state);
      if (prompt) return prompt;
    }
    switch (operation) {
      case 'composer':
        return composer(state);
      case 'mediaBegin':
        return mediaBegin(state);
      case 'nativeBegin': {
        const marker = extra && typeof extra === 'object' && 'marker' in extra ? extra.marker : null;
        const input = state.input;
        if (
          !marker ||
          marker !== state.nativeMarker ||
          state.nativeStarted ||
          !input ||
          !input.isConnected ||
          input.getAttribute('data-tamberlyx-native-upload') !== marker
        ) {
          fail('The native upload field changed.');
        }
        state.nativeStarted = true;
        return { ready: true };
      }
      case 'nativeComplete':
        if (!state.nativeStarted) fail('Native media selection was not started.');
        state.input?.removeAttribute('data-tamberlyx-native-upload');
        state.transferredAt = Date.now();
        state.uploaded = false;
        return { transferred: true };
      case 'mediaChunk':
        return mediaChunk(state);
      case 'mediaEnd':
        return mediaEnd(state);
      case 'mediaStatus':
        return mediaStatus(state);
      case 'prepare':
        return prepare(state);
      case 'submit':
        return submit(state);
      default:
        return receipt(state);
    }
  };

  try {
    return await run();
  } catch (error) {
    if (!transport) throw error;
    const message = error instanceof Error && error.message ? error.message : 'The platform step failed.';
    return { publicationError: message.slice(0, 340) };
  }
}

import { useState } from 'preact/hooks';
import { PAGE_FRAME_SANDBOX } from '../frame-sandbox';
import { appendAudit } from '../../state/named-stores';
import { openWithoutOpener } from '../../shell/window';
import { useStores } from '../../state/stores-context';
import type { Tab } from '../../state/tab';
import { type PublishShown, previewAddresses, publishPreview } from './preview-model';

export function PreviewPage({ tab }: { tab: Tab }) {
  const { chrome } = useStores();
  const { project, preview } = previewAddresses(tab.address, tab.previewPort);
  const [publishing, setPublishing] = useState(false);
  const [shown, setShown] = useState<PublishShown>({ publishedUrl: null, error: null });

  const publish = async () => {
    setPublishing(true);
    setShown({ publishedUrl: null, error: null });
    try {
      setShown(await publishPreview({ project, accessToken: () => chrome.getState().accessToken(), appendAudit, openWindow: openWithoutOpener }));
    } finally {
      setPublishing(false);
    }
  };

  return (
    <section class="preview" aria-label={`Fablon · ${project}`}>
      <header class="preview__toolbar">
        <strong class="preview__title">Fablon Live Preview</strong>
        <span class="preview__address">{preview}</span>
        <span class="badge">{project}</span>
        <button type="button" class="page-button page-button--primary" disabled={publishing} onClick={() => void publish()}>
          {publishing ? 'Publishing…' : 'Publish live'}
        </button>
        {shown.publishedUrl !== null && <span class="badge badge--live">Live: {shown.publishedUrl}</span>}
        {shown.error !== null && <span class="badge badge--error">{shown.error}</span>}
      </header>
      <iframe class="pane-frame" src={preview} sandbox={PAGE_FRAME_SANDBOX} title={`Fablon · ${project}`} />
    </section>
  );
}

// The shapes the publication runner and the page functions it sends into a social tab agree on.
// Page functions may import these (types vanish from their source text); nothing else.

export type Platform = 'instagram' | 'facebook' | 'twitter' | 'tiktok' | 'youtube';

export interface PublicationMedia {
  asset_id: string;
  name: string;
  mime: string;
  size: number;
  sha256: string;
}

export interface PublicationSettings {
  title?: string;
  visibility?: string;
  made_for_kids?: boolean;
  paid_promotion?: boolean;
  synthetic_media?: boolean;
}

export interface PublicationPayload {
  platform: Platform;
  identity: string;
  caption: string;
  media: PublicationMedia[];
  settings?: PublicationSettings;
  preview_only?: boolean;
}

/** A publication job as a poll hands it over. */
export interface PublicationJob {
  id: string;
  claim_token: string;
  payload_sha256: string;
  status: string;
  payload: PublicationPayload;
}

export type PublisherOperation =
  | 'start'
  | 'composer'
  | 'mediaBegin'
  | 'nativeBegin'
  | 'nativeComplete'
  | 'mediaChunk'
  | 'mediaEnd'
  | 'mediaStatus'
  | 'prepare'
  | 'submit'
  | 'receipt'
  | 'diagnostics';

/** "nativeBegin" takes a marker, "mediaChunk" base64 text, "submit" the permit; the rest null. */
export type PublisherExtra = null | string | { marker: string } | { permit: true };

/** What a publisher operation answers when it did not fail. */
export interface PublisherStep {
  started?: true;
  ready?: true;
  waiting?: true;
  message?: string;
  nativeTarget?: string;
  transferred?: true;
  accepted?: boolean;
  bytes?: number;
  nativeCaption?: string;
  nativeNext?: string;
  submitted?: true;
  post_url?: string;
  published?: true;
  confirmation?: string;
  evidence?: 'composer_confirmation' | 'composer_confirmation_text';
}

/** With the transport flag set, failures come back as this instead of being thrown. */
export interface PublisherFailure {
  publicationError: string;
}

export interface DiagnosticRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The page's own account of where a publication stands, for the planning service's support view. */
export interface PageDiagnostic {
  headings: string[];
  path: string;
  editorError: boolean;
  viewport: { width: number; height: number };
  offscreenControls: { label: string; rect: DiagnosticRect }[];
  sections: string[];
  controls: string[];
  nextControls: { label: string; enabled: boolean }[];
  mediaState: MediaState | null;
  transferMode: string | null;
  captionReadback: CaptionReadback | null;
  preparation: {
    disclosureSet: boolean;
    reviewEntered: boolean;
    captionPresent: boolean;
    captionSet: boolean;
    captionMatches: boolean;
    publishEnabled: boolean;
    progressIndicators: number;
  };
  nextNavigation: { stages: number; attempts: number; evidence: NextEvidence | null } | null;
  confirmations: string[];
  alerts: string[];
  fileInputs: { accept: string; multiple: boolean; disabled: boolean; selected: number; inPanel: boolean }[];
  fields: {
    tag: string;
    role: string;
    section: string;
    name: string;
    id: string;
    checked: boolean;
    label: string;
  }[];
}

export interface MediaState {
  accepted: boolean;
  waiting: string | null;
}

export interface CaptionReadback {
  text: string;
  length: number;
  tag: string;
  lexical: boolean;
  children: string[];
}

export type PublisherResult = PublisherStep | PublisherFailure | PageDiagnostic;

/** Proof that a trusted Next press reached the control, read back by the runner. */
export interface NextEvidence {
  time?: number;
  method?: 'keyboard';
  label: string;
  point?: { x: number; y: number };
  focusVerified?: boolean;
  keyDelivered?: boolean;
  delivered: boolean;
  trusted?: boolean;
}

export interface FacebookNextStage {
  key: string;
  attempts: number;
  at: number;
}

/** The publisher's memory inside one page, kept on the page's global object. */
export interface PublicationPageRecord {
  id: string;
  sha: string;
  initialLinks: string[];
  started: number;
  completed?: boolean;
  composerOpened?: boolean;
  dismissedPrompts: Record<string, boolean>;
  input?: HTMLInputElement | null;
  dropTarget?: Element | null;
  transferMode?: 'native_file' | 'input' | 'drop';
  nativeMarker?: string;
  nativeStarted?: boolean;
  chunks?: Uint8Array[] | null;
  bytes?: number;
  transferredAt?: number;
  uploaded?: boolean;
  captionSet?: boolean;
  nativeCaptionStarted?: boolean;
  captionMarker?: string;
  nativeCaptionAttempts?: number;
  titleSet?: boolean;
  disclosureSet?: boolean;
  disclosureExpanded?: boolean;
  attributesOpened?: boolean;
  awaitingAiConfirmation?: boolean;
  facebookDisclosureOpened?: boolean;
  facebookDisclosureClosed?: boolean;
  facebookUploadSettledAt?: number | null;
  facebookNextStages?: FacebookNextStage[];
  facebookReviewEntered?: boolean;
  nativeNextEvidence?: NextEvidence;
  ready?: boolean;
  clicked?: boolean;
}

/** The global the page record lives on. */
export interface PublicationGlobal {
  __tamberlyxPublication?: PublicationPageRecord;
}

/** The control-point function's answer: a viewport point for a trusted click, or why there is none. */
export type ControlPoint = { x: number; y: number } | { error: string };

export type NativePurpose = 'chooser' | 'next';

export type NextFocusResult = { ready: true } | { error: string };

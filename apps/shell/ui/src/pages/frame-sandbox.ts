/** What a site framed by a built-in page may do; the frames of whole web pages may also download. */
export const SITE_FRAME_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups';
export const PAGE_FRAME_SANDBOX = `${SITE_FRAME_SANDBOX} allow-downloads`;
